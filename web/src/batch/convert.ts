// The conversion request behind the convert button: output paths, the check for existing outputs
// and the batch that converts the selection one file after another.
import { commands, fs, log, path, type UnlistenFn } from '../native';
import type { AppSettings, ConversionSettings, ProgressPayload, SetupProgressListener } from '../types';
import { lastSegment, type SelectedFile } from './files';
import type { BatchDispatch } from './state';
import type { ConflictDecisions, OutputConflict, Snapshot } from './types';

const quiet = (p: Promise<unknown>) => void p.catch(() => {});
export const debug = (m: string) => quiet(log.debug(m));
export const info = (m: string) => quiet(log.info(m));
export const error = (m: string) => quiet(log.error(m));

// The last extension removed: a final "." and one or more characters that are neither "." nor "/".
export const stripExtension = (name: string): string => name.replace(/\.[^./]+$/, '');

export function outputFileName(file: SelectedFile, format: string): string {
  return `${stripExtension(lastSegment(file.path) || file.name)}.${format}`;
}

export const fileNameOf = (outputPath: string): string => lastSegment(outputPath) || 'Unknown';

const isProject = (s: AppSettings) => s.global.output_location === 'project';

// The output path of one entry; in custom mode the folder is taken as stored, unchecked. Null in
// custom mode with no folder stored: there is no output to look for (joining the file name to
// nothing would name a file in the program's working folder), and the batch fails the entry.
export async function outputPathOf(file: SelectedFile, snap: Snapshot): Promise<string | null> {
  const custom = snap.settings.global.custom_folder_path;
  if (!isProject(snap.settings) && !custom) return null;
  const folder = isProject(snap.settings) ? await path.dirname(file.path) : (custom as string);
  return path.join(folder, outputFileName(file, snap.format));
}

// Every output that exists already, and every output that an earlier entry of the same request
// will have written by the time its turn comes; each path once.
export async function findConflicts(snap: Snapshot): Promise<OutputConflict[]> {
  const seen = new Set<string>();
  const listed = new Set<string>();
  const conflicts: OutputConflict[] = [];
  for (const file of snap.files) {
    const outputPath = await outputPathOf(file, snap);
    if (outputPath === null) continue;
    if (!listed.has(outputPath) && (seen.has(outputPath) || (await fs.exists(outputPath)))) {
      listed.add(outputPath);
      conflicts.push({ fileName: fileNameOf(outputPath), outputPath });
    }
    seen.add(outputPath);
  }
  return conflicts;
}

// The keys of the conversion record that come from the stored settings: all but the entry's own.
type StoredKey = Exclude<keyof ConversionSettings, 'start_time' | 'end_time' | 'video_duration'>;

// The record sent with each file: every stored key (the compiler holds this list to the record's
// type), and the range and length when the preview gave them.
export function conversionSettings(file: SelectedFile, snap: Snapshot): ConversionSettings {
  const { global: g, formats: f } = snap.settings;
  return {
    fps: g.fps,
    width: g.width,
    height: g.height,
    resize_enabled: g.resize_enabled,
    resize_dimension: g.resize_dimension,
    format: snap.format,
    ...(file.timing && { start_time: file.timing.start, end_time: file.timing.end }),
    ...(file.videoInfo && { video_duration: file.videoInfo.duration }),
    max_colors: f.gif.max_colors,
    use_better_colors: f.gif.use_better_colors,
    inf_loop: f.gif.inf_loop,
    matte_alpha: f.gif.matte_alpha,
    matte_alpha_color: f.gif.matte_alpha_color,
    compression: f.gif.compression,
    webp_quality: f.webp.webp_quality,
    webp_lossless: f.webp.webp_lossless,
    webp_inf_loop: f.webp.inf_loop,
    webp_loop_count: f.webp.loop_count,
    webm_bitrate: f.webm.webm_bitrate,
    webm_max_bitrate: f.webm.webm_max_bitrate,
    webm_bitrate_auto: f.webm.webm_bitrate_auto,
    mp4_bitrate: f.mp4.mp4_bitrate,
    mp4_max_bitrate: f.mp4.mp4_max_bitrate,
    mp4_bitrate_auto: f.mp4.mp4_bitrate_auto,
  } satisfies ConversionSettings & Record<StoredKey, unknown>;
}

// A failure of the request as a whole: the native side's error texts arrive as strings, the page's
// own failures are Error objects ("Error: ..." as text).
export function requestFailed(e: unknown, dispatch: BatchDispatch): void {
  const text = String(e);
  error('=== FRONTEND CONVERSION ERROR ===');
  error(`Conversion error: ${text}`);
  error(`Error type: ${typeof e}`);
  error(`Error details: ${text}`);
  dispatch({ type: 'result', result: { type: 'error', message: `Conversion failed: ${text}` } });
}

async function folderFor(file: SelectedFile, snap: Snapshot): Promise<string> {
  if (isProject(snap.settings)) return path.dirname(file.path);
  const custom = snap.settings.global.custom_folder_path;
  if (!custom) throw new Error('Please select a custom folder for output.');
  if (!(await fs.exists(custom))) throw new Error('Selected custom folder does not exist.');
  return custom;
}

export async function runBatch(
  snap: Snapshot,
  decisions: ConflictDecisions,
  dispatch: BatchDispatch,
  setupProgressListener: SetupProgressListener,
): Promise<void> {
  let drop: UnlistenFn | null = null;
  try {
    dispatch({ type: 'start' });
    drop = await setupProgressListener((p: ProgressPayload) => {
      dispatch({
        type: 'progress',
        percent: typeof p.progress === 'number' ? p.progress : undefined,
        step: typeof p.step === 'string' && p.step ? p.step : undefined,
      });
    });
    const n = snap.files.length;
    dispatch({ type: 'total', total: n });
    const command = commands.convertCommand(snap.format);
    let firstFolder: string | null = null;
    let s = 0;
    let f = 0;
    // The page's own reasons of the failures (the folder messages); a native error counts as none.
    const reasons = new Set<string | null>();
    for (const [i, file] of snap.files.entries()) {
      dispatch({ type: 'file', file: i + 1, step: `Processing file ${i + 1}/${n}: ${file.name}` });
      try {
        const folder = await folderFor(file, snap);
        firstFolder ??= folder;
        const fileName = outputFileName(file, snap.format);
        const outputPath = await path.join(folder, fileName);
        if (decisions[outputPath] === 'skip' && (await fs.exists(outputPath))) {
          debug(`Skipping file: ${fileName}`);
          continue;
        }
        const settings = conversionSettings(file, snap);
        debug(`Calling ${command}`);
        debug(`Input path: ${file.path}`);
        debug(`Output path: ${outputPath}`);
        debug('Calling invoke...');
        const result = await commands.convert(snap.format, { inputPath: file.path, outputPath, settings });
        debug(`Invoke returned: ${JSON.stringify(result)}`);
        if (result.success) {
          s++;
          if (i === n - 1 && snap.settings.formats.gif.open_gif_folder && result.output_path) {
            await commands.openFolder(result.output_path).catch((e) => error(`Failed to auto-open folder: ${e}`));
          }
        } else {
          f++;
          reasons.add(null);
          error(`Failed to convert ${file.name}: ${result.message}`);
        }
      } catch (e) {
        f++;
        reasons.add(e instanceof Error ? e.message : null);
        error(`Error processing ${file.name}: ${e}`);
      }
    }
    const FORMAT = snap.format.toUpperCase();
    const batch = n > 1 ? 'batch ' : '';
    if (f === 0) {
      dispatch({
        type: 'result',
        result: {
          type: 'success',
          message: `Successfully converted ${s} file${s > 1 ? 's' : ''}!`,
          outputPath: firstFolder,
          currentFile: n,
          totalFiles: n,
        },
      });
      dispatch({ type: 'notice', text: `${FORMAT} ${batch}conversion completed successfully!` });
    } else if (s === 0) {
      const [reason] = reasons;
      dispatch({
        type: 'result',
        result: {
          type: 'error',
          message: `Failed to convert all ${n} files.`,
          outputPath: firstFolder,
          ...(reasons.size === 1 && reason && { reason }),
        },
      });
    } else {
      dispatch({
        type: 'result',
        result: {
          type: 'success',
          message: `Converted ${s}/${n} files successfully. ${f} failed.`,
          outputPath: firstFolder,
        },
      });
      dispatch({ type: 'notice', text: `${FORMAT} ${batch}conversion completed with ${f} errors.` });
    }
  } catch (e) {
    requestFailed(e, dispatch);
  } finally {
    debug('=== FRONTEND CONVERSION CLEANUP ===');
    dispatch({ type: 'finish' });
    drop?.();
  }
}

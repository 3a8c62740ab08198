// The input column: the selection, the convert button with its progress, and the batch overlays
// (completion notice and overwrite dialog) that stand over the whole window.
import { useCallback, useRef, useState } from 'react';
import { commands } from '../native';
import type { AppSettings, SetupProgressListener } from '../types';
import type { ActiveArea, SelectedFile, VideoInfo } from '../batch/files';
import { debug, error, findConflicts, info, requestFailed, runBatch } from '../batch/convert';
import type { ConflictDecisions, OutputConflict, Snapshot } from '../batch/types';
import { isBusy, useBatchState } from '../batch/state';
import FileDropZone from './FileDropZone';
import ConvertButton from './ConvertButton';
import ProgressBar from './ProgressBar';
import BatchConflictDialog from './BatchConflictDialog';
import CompletionToast from './CompletionToast';
import '../styles/input.css';

export interface InputSectionProps {
  // The adopted settings, or null when none could be loaded.
  currentSettings: AppSettings | null;
  // The current tab's key: normally a FormatKey, but a stored format of another name is kept as is.
  currentFormat: string;
  setupProgressListener: SetupProgressListener;
}

// One list for every render without a dialog: the dialog starts again at each new list.
const NO_CONFLICTS: OutputConflict[] = [];

export function InputSection({ currentSettings, currentFormat, setupProgressListener }: InputSectionProps) {
  const [files, setFiles] = useState<SelectedFile[]>([]);
  const [batchState, dispatch, current] = useBatchState();
  const { phase, result: lastResult, notice } = batchState;
  const busy = isBusy(phase);
  const converting = phase.kind === 'converting' ? phase : null;

  // Stable handlers, so that progress updates during a batch do not redraw the previews.
  const selection = useRef({
    select(next: SelectedFile[] | ((fs: SelectedFile[]) => SelectedFile[])) {
      setFiles(next);
      dispatch({ type: 'select' });
    },
    update(id: string, change: Partial<SelectedFile>) {
      setFiles((fs) => fs.map((f) => (f.id === id ? { ...f, ...change } : f)));
    },
  }).current;
  const onFilesSelect = useCallback((made: SelectedFile[]) => selection.select(made), [selection]);
  const onFilesClear = useCallback(() => selection.select([]), [selection]);
  const onFileRemove = useCallback(
    (id: string) => selection.select((fs) => fs.filter((f) => f.id !== id)),
    [selection],
  );
  const onTimingChange = useCallback(
    (id: string, timing: ActiveArea) => {
      selection.update(id, { timing });
      debug(`Video timing changed for ${id}: ${JSON.stringify(timing)}`);
    },
    [selection],
  );
  const onVideoInfoChange = useCallback(
    (id: string, videoInfo: VideoInfo) => {
      selection.update(id, { videoInfo });
      debug(`Video info changed for ${id}: ${JSON.stringify(videoInfo)}`);
    },
    [selection],
  );

  const batch = (snap: Snapshot, decisions: ConflictDecisions) =>
    runBatch(snap, decisions, dispatch, setupProgressListener);

  const handleConvert = async () => {
    if (isBusy(current.current.phase)) return;
    debug('=== FRONTEND CONVERSION DEBUG START ===');
    debug('handleConvert called');
    debug(`selectedFiles: ${JSON.stringify(files)}`);
    debug(`currentSettings: ${JSON.stringify(currentSettings)}`);
    debug(`currentFormat: ${currentFormat}`);
    if (files.length === 0 || !currentSettings) {
      error('ERROR: Missing files or settings');
      dispatch({ type: 'result', result: { type: 'error', message: 'Please select files and configure settings.' } });
      return;
    }
    dispatch({ type: 'check' });
    info('Starting conversion process...');
    const snap: Snapshot = { files: [...files], settings: currentSettings, format: currentFormat };
    let found: OutputConflict[];
    try {
      found = await findConflicts(snap);
    } catch (e) {
      requestFailed(e, dispatch);
      dispatch({ type: 'finish' });
      return;
    }
    if (found.length > 0) {
      dispatch({ type: 'confirm', snap, conflicts: found });
      return;
    }
    await batch(snap, {});
  };

  // The answers of the overwrite dialog start the batch of the request it asked about.
  const onResolve = (decisions: ConflictDecisions) => {
    const asked = current.current.phase;
    if (asked.kind === 'confirming') void batch(asked.snap, decisions);
    else dispatch({ type: 'cancel' });
  };

  const openFolder = () => {
    const folder = lastResult?.outputPath;
    if (folder) void commands.openFolder(folder).catch((e) => error(`Failed to open folder: ${e}`));
    dispatch({ type: 'closeNotice' });
  };

  return (
    <>
      <FileDropZone
        selectedFiles={files}
        onFilesSelect={onFilesSelect}
        onFilesClear={onFilesClear}
        onFileRemove={onFileRemove}
        onTimingChange={onTimingChange}
        onVideoInfoChange={onVideoInfoChange}
      />
      <ConvertButton
        format={currentFormat}
        isConverting={converting !== null}
        progress={converting?.percent ?? 0}
        onConvert={() => void handleConvert()}
        disabled={files.length === 0 || busy}
        currentFile={converting?.file ?? 0}
        totalFiles={converting?.total ?? 0}
      />
      {lastResult && !busy && (
        <p className={`convert-status${lastResult.type === 'error' ? ' error' : ''}`} role="status">
          {lastResult.message}
        </p>
      )}
      {lastResult?.reason && !busy && <p className="convert-status error">{lastResult.reason}</p>}
      {converting && <ProgressBar progress={converting.percent} message={converting.step} />}
      <CompletionToast
        message={notice.text}
        isVisible={notice.visible}
        onClose={() => dispatch({ type: 'closeNotice' })}
        onOpenFolder={openFolder}
      />
      <BatchConflictDialog
        conflicts={phase.kind === 'confirming' ? phase.conflicts : NO_CONFLICTS}
        isVisible={phase.kind === 'confirming'}
        onResolve={onResolve}
        onCancel={() => dispatch({ type: 'cancel' })}
      />
    </>
  );
}

export default InputSection;

// The input column: the selection, the convert button with its progress, and the batch overlays
// (completion notice and overwrite dialog) that stand over the whole window.
import { useCallback, useRef, useState } from 'react';
import { commands } from '../native';
import type { AppSettings, SetupProgressListener } from '../types';
import type { ActiveArea, SelectedFile, VideoInfo } from '../batch/files';
import {
  debug,
  error,
  findConflicts,
  info,
  requestFailed,
  runBatch,
  type BatchResult,
  type BatchView,
  type ConflictDecisions,
  type OutputConflict,
  type Snapshot,
} from '../batch/convert';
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

export function InputSection({ currentSettings, currentFormat, setupProgressListener }: InputSectionProps) {
  const [files, setFiles] = useState<SelectedFile[]>([]);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [converting, setConverting] = useState(false);
  const [progressVisible, setProgressVisible] = useState(false);
  const [progress, setProgress] = useState(0);
  const [message, setMessage] = useState('');
  const [currentFile, setCurrentFile] = useState(0);
  const [totalFiles, setTotalFiles] = useState(0);
  const [conflicts, setConflicts] = useState<OutputConflict[]>([]);
  const [dialogVisible, setDialogVisible] = useState(false);
  const [notice, setNotice] = useState('');
  const [noticeVisible, setNoticeVisible] = useState(false);
  const [lastResult, setLastResult] = useState<BatchResult | null>(null);
  const pending = useRef<Snapshot | null>(null);

  const view: BatchView = {
    setConverting,
    setProgressVisible,
    setProgress,
    setMessage,
    setCurrentFile,
    setTotalFiles,
    setLastResult,
    showNotice(text) {
      setNotice(text);
      setNoticeVisible(true);
    },
  };

  const idle = () => {
    busyRef.current = false;
    setBusy(false);
  };

  // Stable handlers, so that progress updates during a batch do not redraw the previews.
  const selection = useRef({
    select(next: SelectedFile[] | ((fs: SelectedFile[]) => SelectedFile[])) {
      setFiles(next);
      setLastResult(null);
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

  const batch = async (snap: Snapshot, decisions: ConflictDecisions) => {
    try {
      await runBatch(snap, decisions, view, setupProgressListener);
    } finally {
      idle();
    }
  };

  const handleConvert = async () => {
    if (busyRef.current) return;
    debug('=== FRONTEND CONVERSION DEBUG START ===');
    debug('handleConvert called');
    debug(`selectedFiles: ${JSON.stringify(files)}`);
    debug(`currentSettings: ${JSON.stringify(currentSettings)}`);
    debug(`currentFormat: ${currentFormat}`);
    if (files.length === 0 || !currentSettings) {
      error('ERROR: Missing files or settings');
      setLastResult({ type: 'error', message: 'Please select files and configure settings.' });
      return;
    }
    busyRef.current = true;
    setBusy(true);
    info('Starting conversion process...');
    const snap: Snapshot = { files: [...files], settings: currentSettings, format: currentFormat };
    let found: OutputConflict[];
    try {
      found = await findConflicts(snap);
    } catch (e) {
      requestFailed(e, view);
      idle();
      return;
    }
    if (found.length > 0) {
      pending.current = snap;
      setConflicts(found);
      setDialogVisible(true);
      return;
    }
    await batch(snap, {});
  };

  const closeDialog = () => {
    setDialogVisible(false);
    setConflicts([]);
    const snap = pending.current;
    pending.current = null;
    return snap;
  };

  const openFolder = () => {
    const folder = lastResult?.outputPath;
    if (folder) void commands.openFolder(folder).catch((e) => error(`Failed to open folder: ${e}`));
    setNoticeVisible(false);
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
        isConverting={converting}
        progress={progress}
        onConvert={() => void handleConvert()}
        disabled={files.length === 0 || busy}
        currentFile={currentFile}
        totalFiles={totalFiles}
      />
      {lastResult && !busy && (
        <p className={`convert-status${lastResult.type === 'error' ? ' error' : ''}`} role="status">
          {lastResult.message}
        </p>
      )}
      {lastResult?.reason && !busy && <p className="convert-status error">{lastResult.reason}</p>}
      {progressVisible && <ProgressBar progress={progress} message={message} />}
      <CompletionToast
        message={notice}
        isVisible={noticeVisible}
        onClose={() => setNoticeVisible(false)}
        onOpenFolder={openFolder}
      />
      <BatchConflictDialog
        conflicts={conflicts}
        isVisible={dialogVisible}
        onResolve={(decisions) => {
          const snap = closeDialog();
          if (snap) void batch(snap, decisions);
          else idle();
        }}
        onCancel={() => {
          closeDialog();
          idle();
        }}
      />
    </>
  );
}

export default InputSection;

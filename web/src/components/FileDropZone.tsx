// The selection: an empty drop zone that opens the file dialog, one video with its preview, or a
// list of videos each with its own preview. Drops anywhere in the window replace the selection.
import { memo, useEffect, useRef, useState, type DragEvent } from 'react';
import { convertFileSrc, dialog, getCurrentWebview, log } from '../native';
import {
  ACCEPTED_EXTENSIONS,
  acceptPaths,
  formatTime,
  type ActiveArea,
  type SelectedFile,
  type VideoInfo,
} from '../batch/files';
import { Probes } from '../batch/probe';
import VideoTrimmer from './VideoTrimmer';
import '../styles/input.css';

export interface FileDropZoneProps {
  selectedFiles: SelectedFile[];
  onFilesSelect: (files: SelectedFile[]) => void;
  onFilesClear: () => void;
  onFileRemove: (id: string) => void;
  onTimingChange: (id: string, area: ActiveArea) => void;
  onVideoInfoChange: (id: string, info: VideoInfo) => void;
}

function fileSrc(path: string): string {
  try {
    return convertFileSrc(path);
  } catch {
    return '';
  }
}

// "Start: …, End: …, Length: …, W×H[, duration]" once both the range and the information are known.
function InlineInfo({ file, withDuration }: { file: SelectedFile; withDuration: boolean }) {
  const { timing: t, videoInfo: v } = file;
  if (!t || !v) return null;
  const sep = <span className="info-sep">, </span>;
  return (
    <span className="video-info-inline">
      <span className="info-time">Start: {formatTime(t.start)}</span>
      {sep}
      <span className="info-time">End: {formatTime(t.end)}</span>
      {sep}
      <span className="info-time">Length: {formatTime(t.end - t.start)}</span>
      {sep}
      <span className="info-meta">
        {v.width}×{v.height}
      </span>
      {withDuration && (
        <>
          {sep}
          <span className="info-meta">{formatTime(v.duration)}</span>
        </>
      )}
    </span>
  );
}

function FileDropZone(props: FileDropZoneProps) {
  const { selectedFiles: files, onFilesClear, onFileRemove } = props;
  const [hover, setHover] = useState(false);
  const latest = useRef(props);
  latest.current = props;

  const accept = (paths: string[]) => {
    const made = acceptPaths(paths, (ext) => void log.warn(`Unsupported file type: ${ext}`).catch(() => {}));
    if (made.length > 0) latest.current.onFilesSelect(made);
  };
  const acceptRef = useRef(accept);
  acceptRef.current = accept;

  // Each preview takes its video's length from the program's probe.
  const probes = useRef(new Probes()).current;
  useEffect(() => probes.keep(new Set(files.map((f) => f.id))), [files, probes]);

  useEffect(() => {
    let gone = false;
    let drop: (() => void) | undefined;
    getCurrentWebview()
      .onDragDropEvent(({ payload }) => {
        if (payload.type === 'over') setHover(true);
        else if (payload.type === 'leave') setHover(false);
        else if (payload.type === 'drop') {
          setHover(false);
          if (payload.paths.length > 0) acceptRef.current(payload.paths);
        }
      })
      .then(
        (d) => (gone ? d() : (drop = d)),
        () => {},
      );
    return () => {
      gone = true;
      drop?.();
    };
  }, []);

  const choose = async () => {
    try {
      const picked = await dialog.open({
        multiple: true,
        filters: [{ name: 'Video Files', extensions: ACCEPTED_EXTENSIONS }],
      });
      if (picked === null) return;
      accept(Array.isArray(picked) ? picked : [picked]);
    } catch (e) {
      void log.error(`File selection failed: ${e}`).catch(() => {});
    }
  };

  const trimmer = (file: SelectedFile) => (
    <VideoTrimmer
      key={file.id}
      videoUrl={fileSrc(file.path)}
      className="file-drop-video-editor"
      savedActiveArea={file.timing}
      probeDuration={() => probes.of(file.id, file.path)}
      onTimingChange={(area) => latest.current.onTimingChange(file.id, area)}
      onVideoInfoChange={(info) => latest.current.onVideoInfoChange(file.id, info)}
    />
  );

  const stop = (e: DragEvent) => e.preventDefault();

  if (files.length === 0) {
    return (
      <div
        className={`drop-zone${hover ? ' dragover' : ''}`}
        onClick={() => void choose()}
        onDragOver={stop}
        onDragLeave={stop}
        onDrop={stop}
      >
        <div className="drop-zone-icon">📁</div>
        <h3 className="drop-zone-title">Choose video file or drag here</h3>
        <p className="drop-zone-hint">Supports MP4, AVI, MOV, MKV and more</p>
      </div>
    );
  }

  if (files.length === 1) {
    const file = files[0];
    return (
      <div className="video-player-container">
        <div className="video-header">
          <h3 className="video-title">
            Selected: {file.name}
            {file.timing && file.videoInfo && '  '}
            <InlineInfo file={file} withDuration />
          </h3>
          <button type="button" className="close-button" title="Replace video" onClick={onFilesClear}>
            ×
          </button>
        </div>
        {trimmer(file)}
      </div>
    );
  }

  return (
    <div className="video-batch-container">
      <div className="video-header">
        <h3 className="video-title">Selected {files.length} files</h3>
        <button type="button" className="close-button" title="Clear all videos" onClick={onFilesClear}>
          ×
        </button>
      </div>
      <div className="video-list">
        {files.map((file) => (
          <div className="video-list-item" key={file.id}>
            <div className="video-item-header">
              <span className="video-item-name" title={file.name}>
                {file.name}
              </span>
              <InlineInfo file={file} withDuration={false} />
              <button
                type="button"
                className="remove-button"
                title="Remove this video"
                onClick={() => onFileRemove(file.id)}
              >
                ×
              </button>
            </div>
            {trimmer(file)}
          </div>
        ))}
      </div>
    </div>
  );
}

export default memo(FileDropZone);

// The selection's entries and the small text rules around them.

// The trimming range, in seconds on the video's own time line.
export interface ActiveArea {
  start: number;
  end: number;
}

// What the web view reports of a preview once its metadata has loaded. `framerate` never holds a
// value, so the JSON text of a VideoInfo leaves it out.
export interface VideoInfo {
  width: number;
  height: number;
  duration: number;
  framerate?: undefined;
}

export interface SelectedFile {
  id: string;
  name: string;
  path: string;
  timing?: ActiveArea;
  videoInfo?: VideoInfo;
}

export const ACCEPTED_EXTENSIONS = ['mp4', 'avi', 'mov', 'mkv', 'webm', 'flv', 'wmv'];

// The last segment of a path split on "/" and "\".
export const lastSegment = (path: string): string => path.split(/[\\/]/).pop() ?? '';

// The text after the last "." of the whole path, lower-cased (the whole path when it has none).
export function extensionOf(path: string): string {
  return path.slice(path.lastIndexOf('.') + 1).toLowerCase();
}

export const displayName = (path: string): string => lastSegment(path) || 'Unknown';

// A random version 4 UUID; crypto.randomUUID exists only in secure contexts, so fall back on
// getRandomValues.
export function newId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

// Entries for the accepted paths, in order; `reject` is told the extension of each one passed over.
export function acceptPaths(paths: string[], reject: (extension: string) => void): SelectedFile[] {
  const out: SelectedFile[] = [];
  for (const path of paths) {
    const ext = extensionOf(path);
    if (!ACCEPTED_EXTENSIONS.includes(ext)) reject(ext);
    else out.push({ id: newId(), name: displayName(path), path });
  }
  return out;
}

// mm:ss.hh with whole minutes (no hours), each field at least two digits.
export function formatTime(seconds: number): string {
  const all = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds * 100 + 1e-6) : 0;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(all / 6000))}:${two(Math.floor(all / 100) % 60)}.${two(all % 100)}`;
}

// Test helpers for the page: the stored defaults, a save that checks what the settings file can
// hold, and promises resolved by hand.
import type { AppSettings } from '../types';

export function defaultSettings(): AppSettings {
  return {
    global: {
      fps: 'original',
      width: null,
      height: null,
      resize_enabled: false,
      resize_dimension: 'width',
      format: 'gif',
      output_location: 'project',
      custom_folder_path: null,
    },
    formats: {
      gif: {
        max_colors: 256,
        use_better_colors: false,
        inf_loop: true,
        loop_count: 0,
        matte_alpha: false,
        matte_alpha_color: '#ffffff',
        compression: 'none',
        open_gif_folder: true,
        target_size_enabled: false,
        target_size_kb: 1000,
      },
      webp: { webp_quality: 80, webp_lossless: false, inf_loop: true, loop_count: 0 },
      webm: { webm_bitrate: 1000, webm_max_bitrate: 2000, webm_bitrate_auto: true },
      mp4: { mp4_bitrate: 2000, mp4_max_bitrate: 4000, mp4_bitrate_auto: true },
    },
  };
}

// Settings with some groups' keys laid over the defaults.
export function settingsWith(over: {
  global?: Partial<AppSettings['global']>;
  gif?: Partial<AppSettings['formats']['gif']>;
  webp?: Partial<AppSettings['formats']['webp']>;
  webm?: Partial<AppSettings['formats']['webm']>;
  mp4?: Partial<AppSettings['formats']['mp4']>;
}): AppSettings {
  const d = defaultSettings();
  return {
    global: { ...d.global, ...over.global },
    formats: {
      gif: { ...d.formats.gif, ...over.gif },
      webp: { ...d.formats.webp, ...over.webp },
      webm: { ...d.formats.webm, ...over.webm },
      mp4: { ...d.formats.mp4, ...over.mp4 },
    },
  };
}

// Like the native store: every integer key must hold an unsigned 32-bit integer.
export function checkUnsigned(value: unknown, path = 'settings'): void {
  if (value === null || typeof value !== 'object') return;
  for (const [k, v] of Object.entries(value)) {
    if (k === 'fps') continue;
    if (typeof v === 'number' && !(Number.isInteger(v) && v >= 0 && v <= 0xffffffff)) {
      throw `invalid value: ${v}, expected u32 at ${path}.${k}`;
    }
    checkUnsigned(v, `${path}.${k}`);
  }
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The page's records. Keys of the settings records are the settings file's own keys (snake_case);
// the page always holds and saves the whole AppSettings. This module imports nothing: the bridge
// (native/) and the rest of the page both use it.

// A frame rate: a number of frames per second, or a text ("original") for the source's own rate.
export type FpsValue = number | string;

export interface GlobalSettings {
  fps: FpsValue;
  width: number | null;
  height: number | null;
  resize_enabled: boolean;
  resize_dimension: string; // "width" | "height"
  format: string; // normally a FormatKey; a hand-edited file may hold any text
  output_location: string; // "project" | "custom"
  custom_folder_path: string | null;
}

export interface GifSettings {
  max_colors: number;
  use_better_colors: boolean;
  inf_loop: boolean;
  loop_count: number;
  matte_alpha: boolean;
  matte_alpha_color: string;
  compression: string; // "none" | "low" | "medium" | "high"
  open_gif_folder: boolean;
  target_size_enabled: boolean;
  target_size_kb: number;
}

export interface WebpSettings {
  webp_quality: number;
  webp_lossless: boolean;
  inf_loop: boolean;
  loop_count: number;
}

export interface WebmSettings {
  webm_bitrate: number;
  webm_max_bitrate: number;
  webm_bitrate_auto: boolean;
}

export interface Mp4Settings {
  mp4_bitrate: number;
  mp4_max_bitrate: number;
  mp4_bitrate_auto: boolean;
}

export interface FormatSettings {
  gif: GifSettings;
  webp: WebpSettings;
  webm: WebmSettings;
  mp4: Mp4Settings;
}

export interface AppSettings {
  global: GlobalSettings;
  formats: FormatSettings;
}

// A change of the settings: only the keys that the user changed, of the global group or of format
// groups. The page lays it over its newest record (the one being saved or waiting to be saved, else
// the one adopted), so that a change made while another is being saved keeps that other one.
export interface SettingsChange {
  global?: Partial<GlobalSettings>;
  formats?: { [K in keyof FormatSettings]?: Partial<FormatSettings[K]> };
}

export type FormatKey = 'gif' | 'webp' | 'webm' | 'mp4';
export const FORMAT_KEYS: readonly FormatKey[] = ['gif', 'webp', 'webm', 'mp4'];

// Payload of the "conversion-progress" event.
export interface ProgressPayload {
  step: string;
  frame: number | null;
  fps: number | null;
  time: string | null;
  progress: number | null;
}

// The settings record every conversion command takes, key for key as the program reads it: only
// `fps` and `format` are required; a missing or null key leaves the program's default.
export interface ConversionSettings {
  fps: FpsValue;
  width?: number | null;
  height?: number | null;
  resize_enabled?: boolean | null;
  resize_dimension?: string | null;
  format: string;
  start_time?: number | null;
  end_time?: number | null;
  video_duration?: number | null;
  max_colors?: number | null;
  use_better_colors?: boolean | null;
  inf_loop?: boolean | null;
  matte_alpha?: boolean | null;
  matte_alpha_color?: string | null;
  compression?: string | null;
  webp_quality?: number | null;
  webp_lossless?: boolean | null;
  webp_inf_loop?: boolean | null;
  webp_loop_count?: number | null;
  webm_bitrate?: number | null;
  webm_max_bitrate?: number | null;
  webm_bitrate_auto?: boolean | null;
  mp4_bitrate?: number | null;
  mp4_max_bitrate?: number | null;
  mp4_bitrate_auto?: boolean | null;
}

// Value of a successful conversion command.
export interface ConversionResult {
  success: boolean;
  message: string;
  output_path: string | null;
}

// Value of the video probe; a rate or length that is not a finite number arrives as null.
export interface VideoMetadata {
  fps: number | null;
  width: number;
  height: number;
  duration: number | null;
}

// Ends an event subscription.
export type UnlistenFn = () => void;

// Subscribes to "conversion-progress" (dropping a subscription still held from before) and
// resolves with the drop function once the subscription stands. Dropping twice does nothing.
export type SetupProgressListener = (onProgress: (p: ProgressPayload) => void) => Promise<UnlistenFn>;

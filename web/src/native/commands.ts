// The program's own commands, as its dispatcher names them, with their arguments and values. The
// page calls them only through this module.
import { invoke } from './core';
import type { AppSettings, ConversionResult, ConversionSettings, VideoMetadata } from '../types';

export const LOAD_SETTINGS = 'load_settings';
export const SAVE_SETTINGS = 'save_settings';
export const OPEN_FOLDER = 'open_folder';
export const GET_VIDEO_INFO = 'get_video_info';

export interface ConversionArgs {
  inputPath: string;
  outputPath: string;
  settings: ConversionSettings;
}

export const loadSettings = (): Promise<AppSettings> => invoke(LOAD_SETTINGS);

export const saveSettings = (settings: AppSettings): Promise<null> => invoke(SAVE_SETTINGS, { settings });

// The conversion command of a format: convert_to_gif, convert_to_webp, convert_to_webm or
// convert_to_mp4. A stored format of another name names no command, and the program refuses it
// as a command not found.
export const convertCommand = (format: string): string => `convert_to_${format}`;

export const convert = (format: string, args: ConversionArgs): Promise<ConversionResult> =>
  invoke(convertCommand(format), { ...args });

export const convertToGif = (args: ConversionArgs) => convert('gif', args);
export const convertToWebp = (args: ConversionArgs) => convert('webp', args);
export const convertToWebm = (args: ConversionArgs) => convert('webm', args);
export const convertToMp4 = (args: ConversionArgs) => convert('mp4', args);

// Opens the folder that holds the path (or the folder itself) in the file manager.
export const openFolder = (path: string): Promise<null> => invoke(OPEN_FOLDER, { path });

export const getVideoInfo = (inputPath: string): Promise<VideoMetadata> => invoke(GET_VIDEO_INFO, { inputPath });

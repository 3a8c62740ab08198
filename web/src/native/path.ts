import { invoke } from './core';

export const sep = '/';
export const delimiter = ':';

export async function dirname(path: string): Promise<string> {
  return invoke('plugin:path|dirname', { path });
}
export async function basename(path: string, ext?: string): Promise<string> {
  return invoke('plugin:path|basename', { path, ext: ext ?? null });
}
export async function extname(path: string): Promise<string> {
  return invoke('plugin:path|extname', { path });
}
export async function join(...paths: string[]): Promise<string> {
  return invoke('plugin:path|join', { paths });
}
export async function resolve(...paths: string[]): Promise<string> {
  return invoke('plugin:path|resolve', { paths });
}
export async function normalize(path: string): Promise<string> {
  return invoke('plugin:path|normalize', { path });
}
export async function isAbsolute(path: string): Promise<boolean> {
  return invoke('plugin:path|is_absolute', { path });
}

type NamedFolder = 'home' | 'desktop' | 'document' | 'download' | 'picture' | 'video';
const folder = (directory: NamedFolder) => (): Promise<string> =>
  invoke('plugin:path|resolve_directory', { directory, path: null });

export const homeDir = folder('home');
export const desktopDir = folder('desktop');
export const documentDir = folder('document');
export const downloadDir = folder('download');
export const pictureDir = folder('picture');
export const videoDir = folder('video');

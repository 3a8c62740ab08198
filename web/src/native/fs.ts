import { invoke } from './core';

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export async function exists(path: string): Promise<boolean> {
  return invoke('plugin:fs|exists', { path });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke('plugin:fs|mkdir', { path, recursive: options.recursive ?? false });
}

export async function readDir(path: string): Promise<DirEntry[]> {
  return invoke('plugin:fs|read_dir', { path });
}

export async function readFile(path: string): Promise<Uint8Array> {
  const bytes = await invoke<number[]>('plugin:fs|read_file', { path });
  return Uint8Array.from(bytes);
}

export async function readTextFile(path: string): Promise<string> {
  return invoke('plugin:fs|read_text_file', { path });
}

export async function readTextFileLines(path: string): Promise<string[]> {
  return invoke('plugin:fs|read_text_file_lines', { path });
}

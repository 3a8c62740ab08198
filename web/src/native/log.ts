import { invoke } from './core';

export type LogLevel = 'error' | 'warn' | 'info' | 'debug' | 'trace';

// The caller's place in the page's script, for the log record's location.
function location(): string | null {
  const stack = new Error().stack?.split('\n') ?? [];
  const frame = stack.find((line, i) => i > 2 && line.trim() !== '');
  return frame ? frame.trim() : null;
}

async function write(level: LogLevel, message: string): Promise<void> {
  await invoke('plugin:log|log', { level, message, location: location() });
}

export const error = (message: string) => write('error', message);
export const warn = (message: string) => write('warn', message);
export const info = (message: string) => write('info', message);
export const debug = (message: string) => write('debug', message);
export const trace = (message: string) => write('trace', message);

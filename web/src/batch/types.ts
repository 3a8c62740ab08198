// The records of one conversion request, which the batch (convert.ts) and the request's state
// (state.ts) both use; they import them from here, and the batch imports the state, not the other
// way round.
import type { AppSettings } from '../types';
import type { SelectedFile } from './files';

export interface OutputConflict {
  fileName: string;
  outputPath: string;
}

// The answers of the overwrite dialog, by output path: two sources of the same base name in two
// folders have outputs of one file name, and each answer holds only for the output it was given for.
export type ConflictDecisions = Record<string, 'skip' | 'overwrite'>;

export interface BatchResult {
  type: 'success' | 'error';
  message: string;
  outputPath?: string | null;
  currentFile?: number;
  totalFiles?: number;
  // Why every file failed, when they all failed for one reason of the page's own (the output
  // folder): the summary alone does not tell the user what to do.
  reason?: string;
}

// What one request works on, taken once when the button is pressed.
export interface Snapshot {
  files: SelectedFile[];
  settings: AppSettings;
  format: string;
}

// The state of the convert button's request, as one machine: idle, checking for existing outputs,
// asking about them, converting one file after another, done. The batch (convert.ts) and the
// input column drive it with the actions below.
import { useCallback, useReducer, useRef } from 'react';
import type { BatchResult, OutputConflict, Snapshot } from './types';

export type BatchPhase =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'confirming'; snap: Snapshot; conflicts: OutputConflict[] }
  // `file` counts from 1 once the first file has started (0 before); `total` is 0 until known.
  | { kind: 'converting'; file: number; total: number; percent: number; step: string }
  | { kind: 'done' };

export interface BatchState {
  phase: BatchPhase;
  // The last request's outcome, shown under the button while no request runs; a new selection
  // clears it.
  result: BatchResult | null;
  // The completion notice; it stays up, whatever the phase, until closed.
  notice: { text: string; visible: boolean };
}

export type BatchAction =
  | { type: 'check' }
  | { type: 'confirm'; snap: Snapshot; conflicts: OutputConflict[] }
  | { type: 'cancel' }
  | { type: 'start' }
  | { type: 'total'; total: number }
  | { type: 'file'; file: number; step: string }
  | { type: 'progress'; percent?: number; step?: string }
  | { type: 'result'; result: BatchResult }
  | { type: 'notice'; text: string }
  | { type: 'finish' }
  | { type: 'select' }
  | { type: 'closeNotice' };

export type BatchDispatch = (action: BatchAction) => void;

export const initialBatchState: BatchState = {
  phase: { kind: 'idle' },
  result: null,
  notice: { text: '', visible: false },
};

export const isBusy = (phase: BatchPhase): boolean =>
  phase.kind === 'checking' || phase.kind === 'confirming' || phase.kind === 'converting';

export function batchReducer(state: BatchState, action: BatchAction): BatchState {
  const { phase } = state;
  switch (action.type) {
    case 'check':
      return { ...state, phase: { kind: 'checking' } };
    case 'confirm':
      return { ...state, phase: { kind: 'confirming', snap: action.snap, conflicts: action.conflicts } };
    case 'cancel':
      // Back to where the request started; the outcome of the one before stands.
      return { ...state, phase: { kind: 'idle' } };
    case 'start':
      return {
        ...state,
        phase: { kind: 'converting', file: 0, total: 0, percent: 0, step: 'Starting conversion...' },
        result: null,
      };
    case 'total':
      return phase.kind === 'converting' ? { ...state, phase: { ...phase, total: action.total } } : state;
    case 'file':
      return phase.kind === 'converting'
        ? { ...state, phase: { ...phase, file: action.file, step: action.step, percent: 0 } }
        : state;
    case 'progress':
      if (phase.kind !== 'converting' || (action.percent === undefined && action.step === undefined)) return state;
      return {
        ...state,
        phase: { ...phase, percent: action.percent ?? phase.percent, step: action.step ?? phase.step },
      };
    case 'result':
      return { ...state, result: action.result };
    case 'notice':
      return { ...state, notice: { text: action.text, visible: true } };
    case 'finish':
      return { ...state, phase: { kind: 'done' } };
    case 'select':
      return { ...state, phase: phase.kind === 'done' ? { kind: 'idle' } : phase, result: null };
    case 'closeNotice':
      return { ...state, notice: { ...state.notice, visible: false } };
  }
}

// The batch state with a dispatch that also keeps `current` up to date at once, so that a second
// press of the button before the next render finds the request already running.
export function useBatchState(): [BatchState, BatchDispatch, { readonly current: BatchState }] {
  const [state, dispatchState] = useReducer(batchReducer, initialBatchState);
  const current = useRef(state);
  const dispatch = useCallback((action: BatchAction) => {
    current.current = batchReducer(current.current, action);
    dispatchState(action);
  }, []);
  return [state, dispatch, current];
}

// The page's side of the bridge to the native program: calls, events and local-file addresses.
import type { UnlistenFn } from '../types';

export type { UnlistenFn };

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventTarget =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string };

type Callback = (event: Event<unknown>) => void;

declare global {
  interface Window {
    __vornakIpc?: { deliver(handlerId: number, event: Event<unknown>): void };
    // Defined by the native side in the window's own document only (not in frames).
    __vornakPost?: (message: string) => Promise<unknown>;
  }
}

const callbacks = new Map<number, Callback>();
let nextHandlerId = 1;

window.__vornakIpc = {
  deliver(handlerId, event) {
    callbacks.get(handlerId)?.(event);
  },
};

function post(message: string): Promise<unknown> {
  const p = window.__vornakPost;
  if (!p) throw 'the native bridge is not available';
  return p(message);
}

// WebKitGTK rejects the promise of postMessage with an Error whose message is exactly the text the
// native side gave (webkit_script_message_reply_return_error_message); the page gets that text.
function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e !== null && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') {
    return (e as { message: string }).message;
  }
  return String(e);
}

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(s);
}

// Calls a command of the program, or a shell facility ("plugin:<plugin>|<op>"). Resolves with the
// command's value; rejects with its error text (always a string).
export async function invoke<T>(cmd: string, args: Record<string, unknown> | Uint8Array = {}): Promise<T> {
  const message =
    args instanceof Uint8Array ? JSON.stringify({ cmd, bytes: toBase64(args) }) : JSON.stringify({ cmd, args });
  let reply: unknown;
  try {
    reply = await post(message);
  } catch (e) {
    throw errorText(e);
  }
  return (typeof reply === 'string' ? JSON.parse(reply) : reply) as T;
}

// Subscribes to a native event; resolves with the function that drops the subscription.
export async function listen<T>(
  event: string,
  onEvent: (event: Event<T>) => void,
  options: { target?: EventTarget } = {},
): Promise<UnlistenFn> {
  const handlerId = nextHandlerId++;
  callbacks.set(handlerId, onEvent as Callback);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: options.target ?? { kind: 'Any' },
      handler: handlerId,
    });
  } catch (e) {
    callbacks.delete(handlerId);
    throw e;
  }
  let dropped = false;
  return () => {
    if (dropped) return;
    dropped = true;
    callbacks.delete(handlerId);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => {});
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

export async function emitTo(target: EventTarget | string, event: string, payload?: unknown): Promise<void> {
  const t = typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target;
  await invoke('plugin:event|emit_to', { target: t, event, payload: payload ?? null });
}

let assetBase: string | null = null;

// Fetches what the page needs before it renders (the local-file server's address).
export async function initNative(): Promise<void> {
  assetBase = await invoke<string>('plugin:asset|base');
}

// The address under which the web view loads a local file (spaces, "#", "%", "?" and non-ASCII
// characters included).
export function convertFileSrc(path: string): string {
  if (assetBase === null) throw 'initNative() has not completed';
  return assetBase + encodeURIComponent(path);
}

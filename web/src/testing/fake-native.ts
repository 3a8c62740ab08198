// A fake native side for component tests: it answers the page-side module's bridge messages from
// a table of handlers, records every call, delivers events and keeps the page's log lines.
import type { Event } from '../native/core';

export type Handler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeNative {
  calls: { cmd: string; args: Record<string, unknown> }[];
  logs: { level: string; message: string }[];
  handlers: Map<string, Handler>;
  on(cmd: string, handler: Handler): void;
  emit(event: string, payload: unknown): void;
  dropPaths(paths: string[]): void;
  listeners(event: string): number;
  callsOf(cmd: string): Record<string, unknown>[];
}

interface Subscription {
  event: string;
  handler: number;
  eventId: number;
}

export function installFakeNative(initial: Record<string, Handler> = {}): FakeNative {
  const subs: Subscription[] = [];
  let nextEventId = 1;
  const fake: FakeNative = {
    calls: [],
    logs: [],
    handlers: new Map(Object.entries(initial)),
    on(cmd, handler) {
      fake.handlers.set(cmd, handler);
    },
    emit(event, payload) {
      for (const s of subs.filter((s) => s.event === event)) {
        const e: Event<unknown> = { event, id: s.eventId, payload };
        window.__vornakIpc?.deliver(s.handler, e);
      }
    },
    dropPaths(paths) {
      fake.emit('vornak://drag-enter', { paths, position: { x: 10, y: 10 } });
      fake.emit('vornak://drag-drop', { paths, position: { x: 10, y: 10 } });
    },
    listeners(event) {
      return subs.filter((s) => s.event === event).length;
    },
    callsOf(cmd) {
      return fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };

  const builtin: Record<string, Handler> = {
    'plugin:event|listen': (a) => {
      const eventId = nextEventId++;
      subs.push({ event: a.event as string, handler: a.handler as number, eventId });
      return eventId;
    },
    'plugin:event|unlisten': (a) => {
      const i = subs.findIndex((s) => s.eventId === a.eventId);
      if (i >= 0) subs.splice(i, 1);
      return null;
    },
    'plugin:log|log': (a) => {
      fake.logs.push({ level: a.level as string, message: a.message as string });
      return null;
    },
    'plugin:asset|base': () => 'http://127.0.0.1:1/secret/',
    'plugin:path|dirname': (a) => {
      const p = a.path as string;
      const i = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
      return i <= 0 ? (i === 0 ? '/' : '.') : p.slice(0, i);
    },
    'plugin:path|join': (a) => (a.paths as string[]).join('/').replace(/\/+/g, '/'),
    'plugin:fs|exists': () => false,
  };

  window.__vornakPost = async (text: string) => {
    const msg = JSON.parse(text) as { cmd: string; args?: Record<string, unknown> };
    const args = msg.args ?? {};
    fake.calls.push({ cmd: msg.cmd, args });
    const h = fake.handlers.get(msg.cmd) ?? builtin[msg.cmd];
    if (!h) throw `Command ${msg.cmd} not found`;
    const value = await h(args);
    return JSON.stringify(value === undefined ? null : value);
  };
  return fake;
}

import { listen, invoke, type UnlistenFn } from './core';

export interface Position {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: Position }
  | { type: 'over'; position: Position }
  | { type: 'drop'; paths: string[]; position: Position }
  | { type: 'leave' };

interface DragPayload {
  paths?: string[];
  position?: Position;
}

const kinds = ['enter', 'over', 'drop', 'leave'] as const;

export interface Webview {
  label: string;
  onDragDropEvent(handler: (event: { payload: DragDropEvent }) => void): Promise<UnlistenFn>;
  position(): Promise<Position>;
  size(): Promise<{ width: number; height: number }>;
}

export function getCurrentWebview(): Webview {
  const label = 'main';
  return {
    label,
    async onDragDropEvent(handler) {
      const drops = await Promise.all(
        kinds.map((type) =>
          listen<DragPayload | null>(
            `vornak://drag-${type}`,
            (e) => {
              const p = e.payload ?? {};
              handler({
                payload: { type, paths: p.paths ?? [], position: p.position ?? { x: 0, y: 0 } } as DragDropEvent,
              });
            },
            { target: { kind: 'Webview', label } },
          ),
        ),
      );
      return () => drops.forEach((drop) => drop());
    },
    position: () => invoke('plugin:webview|webview_position', { label }),
    size: () => invoke('plugin:webview|webview_size', { label }),
  };
}

export async function getAllWebviews(): Promise<{ label: string }[]> {
  return invoke('plugin:webview|get_all_webviews');
}

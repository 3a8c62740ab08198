import { invoke } from './core';

// Reads of the window's state; the page may not change the window except by starting a drag and
// toggling maximisation.
const read =
  <T>(op: string) =>
  (): Promise<T> =>
    invoke(`plugin:window|${op}`, { label: 'main' });

export const getCurrentWindow = () => ({
  label: 'main',
  innerSize: read<{ width: number; height: number }>('inner_size'),
  outerSize: read<{ width: number; height: number }>('outer_size'),
  innerPosition: read<{ x: number; y: number }>('inner_position'),
  outerPosition: read<{ x: number; y: number }>('outer_position'),
  scaleFactor: read<number>('scale_factor'),
  isMaximized: read<boolean>('is_maximized'),
  isMinimized: read<boolean>('is_minimized'),
  isFullscreen: read<boolean>('is_fullscreen'),
  isFocused: read<boolean>('is_focused'),
  isVisible: read<boolean>('is_visible'),
  isDecorated: read<boolean>('is_decorated'),
  isResizable: read<boolean>('is_resizable'),
  title: read<string>('title'),
  theme: read<string | null>('theme'),
  startDragging: read<void>('start_dragging'),
  toggleMaximize: read<void>('toggle_maximize'),
});

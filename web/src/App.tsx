// The page's root: loads the settings once, saves every change before adopting it, and holds the
// one "conversion-progress" subscription.
import { useCallback, useEffect, useRef, useState } from 'react';
import { commands, listen, log, type UnlistenFn } from './native';
import MainScreen from './MainScreen';
import type { AppSettings, FormatSettings, ProgressPayload, SettingsChange, SetupProgressListener } from './types';

// The changes that wait for the running save, in the order they were made, and whom to tell whether
// they were adopted.
interface WaitingSave {
  changes: SettingsChange[];
  settle: ((adopted: boolean) => void)[];
}

// A record with a change laid over it: each changed key replaces the record's own.
export function layOver(s: AppSettings, change: SettingsChange): AppSettings {
  const f = change.formats;
  const group = <K extends keyof FormatSettings>(k: K): FormatSettings[K] => ({ ...s.formats[k], ...f?.[k] });
  return {
    global: { ...s.global, ...change.global },
    formats: f ? { gif: group('gif'), webp: group('webp'), webm: group('webm'), mp4: group('mp4') } : s.formats,
  };
}

function warn(message: string) {
  void log.warn(message).catch(() => {});
}

export function LoadingScreen() {
  return (
    <div className="loading-screen">
      <div className="loading-spinner">Loading...</div>
      <p className="loading-text">Loading Vornak...</p>
    </div>
  );
}

export default function App() {
  const [loading, setLoading] = useState(true);
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const started = useRef(false);
  const held = useRef<UnlistenFn | null>(null);

  // The record adopted last, for building the next save on at once (the state follows a render later).
  const adopted = useRef<AppSettings | null>(null);
  const adopt = useCallback((record: AppSettings) => {
    adopted.current = record;
    setSettings(record);
  }, []);

  useEffect(() => {
    // Once per page, also when a development render runs effects twice.
    if (started.current) return;
    started.current = true;
    commands
      .loadSettings()
      .then(adopt, (e) => warn(`Failed to load settings, using defaults: ${e}`))
      .finally(() => setLoading(false));
  }, [adopt]);

  // Saves each change as part of a whole record; the page adopts a record only when its save has
  // succeeded, so the controls show only saved settings. One save runs at a time, so that the file
  // and the page end on the user's last change whatever order the native side would finish
  // concurrent calls in. Changes made meanwhile wait and go together in the next save, laid over
  // the record the running save then leaves adopted: every change the user made lands, and a save
  // that is refused drops only the changes it carried. Each promise settles with whether its change
  // was adopted.
  const saves = useRef<{ running: boolean; waiting: WaitingSave | null }>({ running: false, waiting: null });
  const saveAndAdopt = useCallback(
    (change: SettingsChange) =>
      new Promise<boolean>((settle) => {
        const q = saves.current;
        if (!adopted.current) return settle(false);
        q.waiting ??= { changes: [], settle: [] };
        q.waiting.changes.push(change);
        q.waiting.settle.push(settle);
        if (q.running) return;
        q.running = true;
        void (async () => {
          for (let w = q.waiting; w; w = q.waiting) {
            q.waiting = null;
            const record = w.changes.reduce(layOver, adopted.current!);
            let ok = false;
            try {
              await commands.saveSettings(record);
              adopt(record);
              ok = true;
            } catch (e) {
              warn(`Failed to save settings: ${e}`);
            }
            for (const s of w.settle) s(ok);
          }
          q.running = false;
        })();
      }),
    [adopt],
  );

  const setupProgressListener: SetupProgressListener = useCallback(async (onProgress) => {
    held.current?.();
    held.current = null;
    const unlisten = await listen<ProgressPayload>('conversion-progress', (e) => onProgress(e.payload));
    const drop = () => {
      unlisten();
      if (held.current === drop) held.current = null;
    };
    held.current = drop;
    return drop;
  }, []);

  if (loading) return <LoadingScreen />;
  return (
    <MainScreen
      currentSettings={settings}
      onSettingsChange={saveAndAdopt}
      setupProgressListener={setupProgressListener}
    />
  );
}

// The page's root: loads the settings once, saves every change before adopting it, and holds the
// one "conversion-progress" subscription.
import { useCallback, useEffect, useRef, useState } from 'react';
import { commands, listen, log, type UnlistenFn } from './native';
import MainScreen from './MainScreen';
import type { AppSettings, ProgressPayload, SetupProgressListener } from './types';

interface WaitingSave {
  record: AppSettings;
  settle: (adopted: boolean) => void;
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

  useEffect(() => {
    // Once per page, also when a development render runs effects twice.
    if (started.current) return;
    started.current = true;
    commands
      .loadSettings()
      .then(setSettings, (e) => warn(`Failed to load settings, using defaults: ${e}`))
      .finally(() => setLoading(false));
  }, []);

  // Saves the whole record; the page adopts it only when the save has succeeded. One save runs at a
  // time, so that the file and the page end on the user's last change whatever order the native side
  // would finish concurrent calls in: a change made meanwhile waits, and a later one replaces it
  // (the replaced change settles as not adopted). Each promise settles with whether its record was
  // adopted.
  const saves = useRef<{ running: boolean; waiting: WaitingSave | null }>({ running: false, waiting: null });
  const saveAndAdopt = useCallback((next: AppSettings) => {
    const q = saves.current;
    return new Promise<boolean>((settle) => {
      q.waiting?.settle(false);
      q.waiting = { record: next, settle };
      if (q.running) return;
      q.running = true;
      void (async () => {
        for (let w = q.waiting; w; w = q.waiting) {
          q.waiting = null;
          try {
            await commands.saveSettings(w.record);
            setSettings(w.record);
            w.settle(true);
          } catch (e) {
            warn(`Failed to save settings: ${e}`);
            w.settle(false);
          }
        }
        q.running = false;
      })();
    });
  }, []);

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

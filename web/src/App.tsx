// The page's root: loads the settings once, saves every change before adopting it, and holds the
// one "conversion-progress" subscription.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen, log, type UnlistenFn } from './native';
import MainScreen from './MainScreen';
import type { AppSettings, ProgressPayload, SetupProgressListener } from './types';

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
    invoke<AppSettings>('load_settings')
      .then(setSettings, (e) => warn(`Failed to load settings, using defaults: ${e}`))
      .finally(() => setLoading(false));
  }, []);

  // Saves the whole record; the page adopts it only when the save has succeeded. Saves are not
  // queued: every call adopts its own record when it resolves.
  const saveAndAdopt = useCallback(async (next: AppSettings) => {
    try {
      await invoke('save_settings', { settings: next });
      setSettings(next);
      return true;
    } catch (e) {
      warn(`Failed to save settings: ${e}`);
      return false;
    }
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

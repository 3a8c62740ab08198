// The main screen: the format tabs over the input and settings columns.
import { useCallback, useEffect, useState } from 'react';
import TabBar from './components/TabBar';
import SettingsPanel from './components/SettingsPanel';
import InputSection from './components/InputSection';
import type { AppSettings, SettingsChange, SetupProgressListener } from './types';

export interface MainScreenProps {
  currentSettings: AppSettings | null;
  // Saves a change laid over the newest settings record and adopts that record once saved; settles
  // with whether it was adopted.
  onSettingsChange: (change: SettingsChange) => Promise<boolean>;
  setupProgressListener: SetupProgressListener;
}

export default function MainScreen({ currentSettings, onSettingsChange, setupProgressListener }: MainScreenProps) {
  const [currentFormat, setCurrentFormat] = useState<string>(() => currentSettings?.global.format || 'gif');

  // Every adopted record selects the tab of its stored format.
  useEffect(() => {
    const format = currentSettings?.global.format;
    if (format) setCurrentFormat(format);
  }, [currentSettings]);

  const onTabChange = useCallback(
    (key: string) => {
      setCurrentFormat(key);
      if (currentSettings) void onSettingsChange({ global: { format: key } });
    },
    [currentSettings, onSettingsChange],
  );

  // The panel hands up the keys the user changed; every other key stays as it is.
  const onPanelChange = useCallback(
    (change: SettingsChange) => {
      if (!currentSettings) return Promise.resolve(false);
      return onSettingsChange(change);
    },
    [currentSettings, onSettingsChange],
  );

  return (
    <div className="container">
      <TabBar currentFormat={currentFormat} onTabChange={onTabChange} />
      <main className="main-content">
        <div className="content-grid">
          <section className="section input-section">
            <h2 className="section-title">Input</h2>
            <InputSection
              currentSettings={currentSettings}
              currentFormat={currentFormat}
              setupProgressListener={setupProgressListener}
            />
          </section>
          <section className="section settings-section">
            <h2 className="section-title">Settings</h2>
            <SettingsPanel settings={currentSettings} currentFormat={currentFormat} onSettingsChange={onPanelChange} />
          </section>
        </div>
      </main>
    </div>
  );
}

// The input column: file selection, convert button, progress and the batch overlays.
// Placeholder until the input column lands.
import type { AppSettings, SetupProgressListener } from '../types';

export interface InputSectionProps {
  // The adopted settings, or null when none could be loaded.
  currentSettings: AppSettings | null;
  // The current tab's key: normally a FormatKey, but a stored format of another name is kept as is.
  currentFormat: string;
  setupProgressListener: SetupProgressListener;
}

export default function InputSection(_props: InputSectionProps) {
  return <div className="input-placeholder" />;
}

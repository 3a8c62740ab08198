// The row of output-format tabs.
import type { FormatKey } from '../types';

const TABS: { key: FormatKey; label: string }[] = [
  { key: 'gif', label: 'GIF' },
  { key: 'webp', label: 'WEBP' },
  { key: 'webm', label: 'WEBM' },
  { key: 'mp4', label: 'MP4' },
];

export interface TabBarProps {
  currentFormat: string;
  onTabChange: (key: FormatKey) => void;
}

export default function TabBar({ currentFormat, onTabChange }: TabBarProps) {
  return (
    <nav className="tab-bar" role="tablist">
      {TABS.map(({ key, label }) => (
        <button
          key={key}
          type="button"
          role="tab"
          aria-selected={key === currentFormat}
          className={key === currentFormat ? 'tab active' : 'tab'}
          onClick={() => onTabChange(key)}
        >
          {label}
        </button>
      ))}
    </nav>
  );
}

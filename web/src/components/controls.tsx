// The settings panel's drawn controls: each wraps a native control that stays hidden or restyled.
import type { ChangeEvent, ReactNode } from 'react';

export function Checkbox(props: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="checkbox-label">
      <input
        type="checkbox"
        className="checkbox-input"
        checked={props.checked}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <span className="checkbox-custom" aria-hidden="true" />
      <span className="checkbox-text">{props.label}</span>
    </label>
  );
}

export function Radio(props: { name: string; label: string; checked: boolean; onSelect: () => void }) {
  return (
    <label className="radio-label">
      <input type="radio" className="radio-input" name={props.name} checked={props.checked} onChange={props.onSelect} />
      <span className="radio-custom" aria-hidden="true" />
      <span className="radio-text">{props.label}</span>
    </label>
  );
}

export interface Choice {
  value: string;
  text: string;
}

export function Select(props: { id?: string; value: string; choices: Choice[]; onChange: (value: string) => void }) {
  return (
    <span className="select-wrapper">
      <select
        id={props.id}
        className="setting-select"
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      >
        {props.choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.text}
          </option>
        ))}
      </select>
    </span>
  );
}

export function Switch(props: { label: string; on: boolean; onToggle: () => void }) {
  return (
    <label className="toggle-switch">
      <input type="checkbox" className="toggle-input" aria-label={props.label} checked={props.on} onChange={props.onToggle} />
      <span className="toggle-slider" aria-hidden="true" />
    </label>
  );
}

// A number field whose text goes up on every edit.
export function NumberField(props: {
  id?: string;
  className: string;
  value: string;
  disabled?: boolean;
  placeholder?: string;
  label?: string;
  onText: (text: string) => void;
}) {
  return (
    <input
      id={props.id}
      type="number"
      className={`setting-input ${props.className}`}
      value={props.value}
      disabled={props.disabled}
      placeholder={props.placeholder}
      aria-label={props.label}
      onChange={(e: ChangeEvent<HTMLInputElement>) => props.onText(e.target.value)}
    />
  );
}

export function Row(props: { children: ReactNode; className?: string }) {
  return <div className={props.className ? `setting-row ${props.className}` : 'setting-row'}>{props.children}</div>;
}

// The whole-number part of a field's text: its leading sign and digits as a decimal integer
// ("12.7" gives 12, "1e3" gives 1); null when there is none (an empty field).
export function wholeNumber(text: string): number | null {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

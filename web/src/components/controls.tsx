// The settings panel's drawn controls: each wraps a native control that stays hidden or restyled.
import { useId, useRef, useState, type ChangeEvent, type ReactNode } from 'react';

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
      <input
        type="checkbox"
        className="toggle-input"
        aria-label={props.label}
        checked={props.on}
        onChange={props.onToggle}
      />
      <span className="toggle-slider" aria-hidden="true" />
    </label>
  );
}

// A field for a whole number, read from its own text on every edit: a text field asking for a
// numeric keyboard, since the web view lets letters into a number input and then reports its text
// as empty ("12abc" would lose the 12). `onNumber` gets null for an emptied field; a text without a
// leading number yet ("-", "abc") writes nothing. While the field has the focus it shows what was
// typed; it shows the stored value again when it loses the focus, and at once when the save of its
// last edit is not adopted (`onNumber`'s promise gives false).
export function NumberField(props: {
  id?: string;
  className: string;
  value: string;
  disabled?: boolean;
  placeholder?: string;
  label?: string;
  onNumber: (n: number | null) => Promise<boolean>;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const lastEdit = useRef(0);

  const onChange = (e: ChangeEvent<HTMLInputElement>) => {
    const text = e.target.value;
    const edit = ++lastEdit.current;
    if (e.target.ownerDocument.activeElement === e.target) setDraft(text);
    const n = wholeNumber(text);
    if (n === null && text !== '') return;
    void props.onNumber(n).then((adopted) => {
      if (!adopted && edit === lastEdit.current) setDraft(null);
    });
  };

  return (
    <input
      id={props.id}
      type="text"
      inputMode="numeric"
      className={`setting-input ${props.className}`}
      value={draft ?? props.value}
      disabled={props.disabled}
      placeholder={props.placeholder}
      aria-label={props.label}
      onChange={onChange}
      onBlur={() => setDraft(null)}
    />
  );
}

export function Row(props: { children: ReactNode; className?: string }) {
  return <div className={props.className ? `setting-row ${props.className}` : 'setting-row'}>{props.children}</div>;
}

// The whole-number part of a field's text: its leading sign and digits as a decimal integer
// ("12.7" gives 12, "1e3" gives 1, "12abc" gives 12); null when there is none (an empty field, or
// a text such as "-" or "abc").
export function wholeNumber(text: string): number | null {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}

// A row with a label and the control it names; `children` makes the control for the label's id.
export function LabelledRow(props: { label: string; className?: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <Row className={props.className}>
      <label className="setting-label" htmlFor={id}>
        {props.label}
      </label>
      {props.children(id)}
    </Row>
  );
}

// A labelled choice on a row of its own.
export function LabelledSelect(props: {
  label: string;
  value: string;
  choices: Choice[];
  onChange: (v: string) => void;
}) {
  return (
    <LabelledRow label={props.label}>
      {(id) => <Select id={id} value={props.value} choices={props.choices} onChange={props.onChange} />}
    </LabelledRow>
  );
}

// The loop settings of the animated formats: infinite, or a count.
export function LoopRow(props: {
  inf: boolean;
  count: number;
  set: (part: { inf_loop?: boolean; loop_count?: number }) => Promise<boolean>;
}) {
  return (
    <Row>
      <Checkbox label="Infinite loop" checked={props.inf} onChange={(c) => props.set({ inf_loop: c })} />
      <NumberField
        className="loop-input"
        label="Loop count"
        value={String(props.count)}
        disabled={props.inf}
        onNumber={(n) => props.set({ loop_count: n ?? 0 })}
      />
    </Row>
  );
}

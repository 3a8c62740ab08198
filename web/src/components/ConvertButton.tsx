import '../styles/input.css';

export interface ConvertButtonProps {
  format: string;
  isConverting: boolean;
  progress: number;
  onConvert: () => void;
  disabled: boolean;
  currentFile: number;
  totalFiles: number;
}

export function convertLabel(
  p: Pick<ConvertButtonProps, 'format' | 'isConverting' | 'progress' | 'currentFile' | 'totalFiles'>,
): string {
  if (!p.isConverting) return `Make ${p.format.toUpperCase()}`;
  const percent = Math.floor(p.progress + 0.5);
  return p.currentFile >= 1 && p.totalFiles > 1
    ? `Converting... ${p.currentFile}/${p.totalFiles} (${percent}%)`
    : `Converting... ${percent}%`;
}

export default function ConvertButton(props: ConvertButtonProps) {
  return (
    <button type="button" className="convert-btn" disabled={props.disabled} onClick={props.onConvert}>
      {convertLabel(props)}
    </button>
  );
}

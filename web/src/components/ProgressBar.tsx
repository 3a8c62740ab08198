import '../styles/input.css';

export default function ProgressBar({ progress, message }: { progress: number; message: string }) {
  const width = Math.min(100, Math.max(0, Number.isFinite(progress) ? progress : 0));
  return (
    <div className="progress-container">
      <div className="progress-bar" role="progressbar" aria-valuenow={width} aria-valuemin={0} aria-valuemax={100}>
        <div className="progress-fill" style={{ width: `${width}%` }} />
      </div>
      {message && <p className="progress-message">{message}</p>}
    </div>
  );
}

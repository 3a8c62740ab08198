// The completion notice: slides in from the top, closes by itself after a while.
import { useEffect, useRef, useState } from 'react';
import '../styles/input.css';

export interface CompletionToastProps {
  message: string;
  isVisible: boolean;
  onClose: () => void;
  onOpenFolder: () => void;
  autoCloseDelay?: number;
}

const SLIDE_OUT_MS = 300;

export default function CompletionToast({
  message,
  isVisible,
  onClose,
  onOpenFolder,
  autoCloseDelay = 10000,
}: CompletionToastProps) {
  const [shown, setShown] = useState(false);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  const clearTimers = () => {
    timers.current.forEach(clearTimeout);
    timers.current = [];
  };
  const close = () => {
    clearTimers();
    setShown(false);
    timers.current.push(setTimeout(() => closeRef.current(), SLIDE_OUT_MS));
  };
  const closeRefFn = useRef(close);
  closeRefFn.current = close;
  // Read when the notice appears: a new delay given while it stands does not restart the timer.
  const delay = useRef(autoCloseDelay);
  delay.current = autoCloseDelay;

  // The timer starts only when the notice turns from hidden to visible.
  useEffect(() => {
    clearTimers();
    if (!isVisible) {
      setShown(false);
      return;
    }
    timers.current.push(setTimeout(() => setShown(true), 20));
    timers.current.push(setTimeout(() => closeRefFn.current(), delay.current));
    return clearTimers;
  }, [isVisible]);

  return (
    <div className={`toast-layer${shown ? ' show' : ''}`}>
      {isVisible && (
        <div className="completion-toast" role="status">
          <span className="toast-icon">✅</span>
          <span className="toast-message">{message}</span>
          <div className="toast-buttons">
            <button type="button" className="toast-open" onClick={onOpenFolder}>
              📁 Open Folder
            </button>
            <button type="button" className="toast-close" onClick={close}>
              Close
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

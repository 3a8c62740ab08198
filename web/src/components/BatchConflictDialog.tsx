// Asks about each existing output of a request, one at a time.
import { useEffect, useState } from 'react';
import type { ConflictDecisions, OutputConflict } from '../batch/types';
import '../styles/input.css';

export interface BatchConflictDialogProps {
  conflicts: OutputConflict[];
  isVisible: boolean;
  onResolve: (decisions: ConflictDecisions) => void;
  onCancel: () => void;
}

export default function BatchConflictDialog({ conflicts, isVisible, onResolve, onCancel }: BatchConflictDialogProps) {
  const [index, setIndex] = useState(0);
  const [answers, setAnswers] = useState<ConflictDecisions>({});

  // Each new list starts again at its first conflict with no answers.
  useEffect(() => {
    setIndex(0);
    setAnswers({});
  }, [conflicts, isVisible]);

  if (!isVisible || conflicts.length === 0) return null;
  const at = Math.min(index, conflicts.length - 1);
  const conflict = conflicts[at];

  const answer = (choice: 'skip' | 'overwrite') => {
    const next = { ...answers, [conflict.outputPath]: choice };
    if (at + 1 < conflicts.length) {
      setAnswers(next);
      setIndex(at + 1);
    } else onResolve(next);
  };
  const yesToAll = () => {
    const next = { ...answers };
    for (const c of conflicts.slice(at)) next[c.outputPath] = 'overwrite';
    onResolve(next);
  };

  return (
    <div className="conflict-overlay">
      <div className="conflict-dialog" role="dialog" aria-labelledby="conflict-title">
        <div className="conflict-header">
          <h3 id="conflict-title">File Exists - Batch Conversion</h3>
          <span className="conflict-counter">
            {at + 1} of {conflicts.length} conflicts
          </span>
        </div>
        <p className="conflict-message">
          File <strong>"{conflict.fileName}"</strong> already exists.
        </p>
        <p className="conflict-path">{conflict.outputPath}</p>
        <p className="conflict-question">Do you want to overwrite it?</p>
        <div className="conflict-buttons">
          <button type="button" className="conflict-no" onClick={() => answer('skip')}>
            No
          </button>
          <button type="button" className="conflict-yes" onClick={() => answer('overwrite')}>
            Yes
          </button>
          <button type="button" className="conflict-yes-all" onClick={yesToAll}>
            Yes to All
          </button>
          <button type="button" className="conflict-cancel" onClick={onCancel}>
            Cancel
          </button>
        </div>
      </div>
    </div>
  );
}

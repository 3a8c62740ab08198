// The base sheet comes first: it belongs to the shared chunk and must precede the page's own sheet.
import './styles/base.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initNative } from './native';
import App from './App';
import './styles/main.css';

// The page renders also when the native side cannot be reached (local-file previews then fail).
await initNative().catch(() => {});
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { initNative } from './native';

function Placeholder() {
  return <p>Vornak</p>;
}

await initNative().catch(() => {});
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);

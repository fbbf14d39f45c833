// Draws every page of the one statement file the program serves at tavrel-preview://viewer/file.
// The window's title tells the program how it went: "tavrel:shown" or "tavrel:failed".
(function () {
  'use strict';
  const lib = globalThis.pdfjsLib;
  if (!lib) {
    document.title = 'tavrel:failed';
    return;
  }
  lib.GlobalWorkerOptions.workerSrc = 'tavrel-preview://viewer/pdf.worker.min.js';
  const pages = document.getElementById('pages');
  const scale = Math.min(2, (window.devicePixelRatio || 1) * 1.4);

  async function drawPage(doc, number) {
    const page = await doc.getPage(number);
    const viewport = page.getViewport({ scale: scale });
    const canvas = document.createElement('canvas');
    canvas.width = Math.floor(viewport.width);
    canvas.height = Math.floor(viewport.height);
    canvas.style.width = Math.floor(viewport.width / scale * 1.4) + 'px';
    pages.appendChild(canvas);
    await page.render({ canvasContext: canvas.getContext('2d'), viewport: viewport }).promise;
  }

  async function show() {
    const task = lib.getDocument({ url: 'tavrel-preview://viewer/file', isEvalSupported: false,
                                   disableAutoFetch: true, disableStream: true });
    task.onPassword = function () {
      task.destroy();
      document.title = 'tavrel:failed';
    };
    const doc = await task.promise;
    for (let n = 1; n <= doc.numPages; n++)
      await drawPage(doc, n);
    document.title = 'tavrel:shown';
  }

  show().catch(function () { document.title = 'tavrel:failed'; });
})();

// A prompt whose page is not part of this build: it says so and closes itself, unlocking the
// main window's form, so a prompt window never shows another page in its place.
import {blockDevShortcuts, closePromptWindow} from '/assets/functions.js';
import {fs, path} from '/assets/shell.js';

const label = document.body.dataset.label;

document.getElementById('button-close').addEventListener('click', () => {
  closePromptWindow(label, true).catch((reason) => console.error('Close failed: ' + reason));
});

async function whenLoaded() {
  const sep = path.sep;
  const config = (await path.documentDir()) + 'Quillmar' + sep + 'tallyhall' + sep + 'config' + sep;
  let debug = false;
  if (await fs.exists(config + 'cache.json')) {
    debug = await fs.readTextFile(config + 'cache.json')
                .then((text) => JSON.parse(text).debug === true, () => false);
  }
  if (!debug) blockDevShortcuts();
}

if (document.readyState === 'complete') {
  whenLoaded();
} else {
  window.addEventListener('load', whenLoaded, {once: true});
}

// A prompt whose page is not part of this build: it says so and closes itself, unlocking the
// main window's form, so a prompt window never shows another page in its place.
import {closePromptWindow, documentLoaded, guardDevShortcuts, programFolders} from '/assets/functions.js';

const label = document.body.dataset.label;

document.getElementById('button-close').addEventListener('click', () => {
  closePromptWindow(label, true).catch((reason) => console.error('Close failed: ' + reason));
});

documentLoaded()
    .then(programFolders)
    .then((folders) => guardDevShortcuts(folders.config))
    .catch((reason) => console.error('Start-up: ' + reason));

// The sync prompt: fetches the user's profile and the organisation and category lists and
// stores them in the config folder, then tells the main window to reload its lists.
import {closePromptWindow, readConfigIfUsable, rewriteCache, writeCache} from '/assets/functions.js';
import {isFailure, loginPrompt, whileBusy} from '/assets/loginPrompt.js';
import {event, fs} from '/assets/shell.js';

const label = 'sync_data';

async function sync(prompt) {
  await whileBusy(prompt, async () => {
    const config = prompt.folders.config;
    const debugServer = await prompt.debugServer();
    const login = prompt.login();

    const profile = await prompt.call('get_user_data', login, debugServer);
    if (String(profile[0] ?? '').length >= 3) {
      await prompt.showReason(profile[1]);
      return;
    }
    await storeProfile(config, login.user, profile);
    console.log('User data synced');

    for (const [command, file, done] of [
           ['get_organizations', 'organizations.json', 'Organizations synced'],
           ['get_categories', 'categories.json', 'Categories synced'],
         ]) {
      const rows = await prompt.call(command, login, debugServer);
      if (rows.length > 0 && isFailure(rows[0][0])) {
        await prompt.showReason(rows[0][1]);
        return;
      }
      await fs.writeTextFile(config + file, JSON.stringify(rows));
      console.log(done);
    }
    await event.emit('refresh-lists');
    await closePromptWindow(label, true);
  });
}

// Elements 2 to 4 of the answer are last name, first name and e-mail address; one the answer
// lacks leaves its key out. An existing cache keeps its other keys; a first sync starts one, and
// so does a sync over a cache that cannot be read as one, which is what this prompt was opened
// to mend.
async function storeProfile(config, username, profile) {
  const [, nameLast, nameFirst, email] = profile;
  if (await readConfigIfUsable(config, 'cache.json')) {
    await rewriteCache(config, {nameLast, nameFirst, email, username});
  } else {
    await writeCache(config, 'N/A', nameLast, nameFirst, email, username, 'N/A', true, false);
  }
}

// Without a profile the main window's form stays locked: Cancel closes only once one exists
// that can be read.
async function cancel(prompt) {
  if (await readConfigIfUsable(prompt.folders.config, 'cache.json')) {
    await closePromptWindow(label, true);
  }
}

loginPrompt({progressText: 'Syncing...', onConfirm: sync, onCancel: cancel});

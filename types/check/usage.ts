// Compile-time checks of the declarations: the calls a frontend makes must type-check, and the
// mistakes marked @ts-expect-error must be refused (tsc fails if one of them is accepted).
export async function usage(): Promise<void> {
  const api = window.__BRIDGE__;
  if (api === undefined) return;
  const { core, dpi, event, window: win, dialog, http, opener, updater, path, image, menu } = api;

  const version: string = await core.invoke<string>('plugin:app|version');
  const channel = new core.Channel<{ progress: number }>((m) => m.progress.toFixed());
  await core.invoke('plugin:e2e|echo', { channel, version });
  // @ts-expect-error arguments are an object or bytes
  await core.invoke('plugin:e2e|echo', 'text');

  const physical: VellicoBridge.dpi.PhysicalSize = new dpi.LogicalSize(10, 20).toPhysical(1.5);
  const tagged = new dpi.Size(physical).toJSON();
  if ('Physical' in tagged) tagged.Physical.width.toFixed();
  // @ts-expect-error a size needs both numbers
  new dpi.PhysicalPosition(1);

  const unlisten = await event.listen<{ id: number }>('changed', (e) => e.payload.id.toFixed(), {
    target: 'main',
  });
  await unlisten();
  await event.emitTo({ kind: 'Window', label: 'main' }, 'changed', { id: 1 });
  // @ts-expect-error labelled targets need their label
  await event.emitTo({ kind: 'Webview' }, 'changed');

  const current = win.getCurrentWindow();
  const size = await current.innerSize();
  size.toLogical(await current.scaleFactor());
  await current.onCloseRequested(async (e) => {
    if (!(await dialog.confirm('Close?', { okLabel: 'Close' }))) e.preventDefault();
  });
  await current.onDragDropEvent((e) => {
    if (e.payload.type === 'drop') e.payload.paths.join();
    // @ts-expect-error a leave event has no position
    if (e.payload.type === 'leave') e.payload.position.x.toFixed();
  });

  const answer: string = await dialog.message('Saved', { buttons: { ok: 'Fine', cancel: 'Undo' } });
  // @ts-expect-error not a button set
  await dialog.message(answer, { buttons: 'Maybe' });
  const many: string[] | null = await dialog.open({ multiple: true });
  const one: string | null = await dialog.open({ directory: true });
  if (many && one) many.push(one);

  const response = await http.fetch('http://192.168.1.10/status', {
    method: 'POST',
    body: JSON.stringify({ ping: true }),
    connectTimeout: 3000,
    maxRedirections: 0,
  });
  await response.json();
  // @ts-expect-error connectTimeout is milliseconds
  await http.fetch('http://192.168.1.10/', { connectTimeout: '3s' });

  await opener.openUrl('https://example.com/');
  await opener.revealItemInDir(['/tmp/a', '/tmp/b']);

  const update = await updater.check({ timeout: 5000, headers: { 'X-Channel': 'beta' } });
  if (update) {
    await update.download((e) => {
      if (e.event === 'Progress') e.data.chunkLength.toFixed();
    });
    await update.install();
    await update.close();
  }

  const logs: string = await path.basename(await path.appLogDir(), '.log');
  await path.join(logs, 'today.log');
  const picture = await image.Image.new(new Uint8Array(4), 1, 1);
  const item = await menu.IconMenuItem.new({ text: 'Open', icon: picture, action: (id) => id.trim() });
  const root = await menu.Menu.new({ items: [item, { text: 'Quit' }] });
  await root.popup(new dpi.LogicalPosition(10, 10), current);

  // @ts-expect-error namespaces are read-only
  api.http = http;
}

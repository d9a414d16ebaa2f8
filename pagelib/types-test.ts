// Type-checked by check.mjs (never run): every service used through the ES module's imports and
// through the classic global, with the result types a page relies on, and calls the
// declarations must refuse (@ts-expect-error fails the check when such a call type-checks).
import brivane, {
    exec, require as brivaneRequire, file, fileTransfer, camera, badge, push, network, splashscreen,
    plugins, inAppBrowser, fileOpener, fireDocumentEvent,
    type DeviceInfo, type FileEntry, type ConnectionType, type FileTransferError,
} from './brivane.js';

// exactly<T>()(value) type-checks only when value's type is exactly T, so a result type that drifts
// (string | null becoming string, say) fails too.
type Same<A, B> = (<T>() => T extends A ? 1 : 2) extends (<T>() => T extends B ? 1 : 2) ? true : false;
function exactly<Expected>() {
    return <Actual>(value: Actual, ...exact: Same<Expected, Actual> extends true ? [] : [never]) => { void exact; return value; };
}

export async function everyService(): Promise<void> {
    // The bridge, and the Device service through it.
    exec((info) => { const model: string = info.model; const v: boolean = info.isVirtual; void model; void v; },
         (error) => console.log(error), 'Device', 'getDeviceInfo', []);
    exec<number>((n) => { const x: number = n; void x; }, null, 'Badge', 'get', []);
    const bridge = brivaneRequire('brivane/exec');
    const pending = exactly<string>()(bridge.nativeFetchMessages());
    void pending;
    fireDocumentEvent('resume', { detail: 1 });
    // @ts-expect-error the service and action are texts
    exec(null, null, 1, 'x');
    const device: DeviceInfo | null = null;
    void device;

    // File.
    const fs = await file.requestFileSystem(file.PERSISTENT, 0);
    const entry = exactly<FileEntry>()(await file.getFile(fs.root, 'notes.txt', { create: true }));
    const written = exactly<number>()(await file.write(entry, 'hello', 0));
    const text = exactly<string>()(await file.readAsText(entry));
    const bytes = exactly<ArrayBuffer>()(await file.readAsArrayBuffer(file.url('persistent', '/notes.txt'), 0, 2));
    const entries = exactly<FileEntry[]>()(await file.readEntries(fs.root));
    const size: number = (await file.getMetadata(entry)).size;
    const copy = exactly<FileEntry>()(await file.copyTo(entry, fs.root, 'copy.txt'));
    await file.remove(copy);
    const paths: string = (await file.requestAllPaths()).documentsDirectory;
    void [written, text, bytes, entries, size, paths];
    // @ts-expect-error write takes text or bytes
    file.write(entry, { text: 'x' });

    // File transfer.
    const t = fileTransfer.download('https://example.org/a.png', 'brvfile://localhost/persistent/a.png');
    t.onprogress = (e) => { const loaded: number = e.loaded; void loaded; };
    const downloaded = exactly<FileEntry>()(await t);
    t.abort();
    const up = await fileTransfer.upload(downloaded, 'https://example.org/up',
                                         { fileKey: 'file', params: { user: 'ann' }, httpMethod: 'PUT' });
    const status: number = up.responseCode;
    void status;
    t.catch((error: FileTransferError) => error.code === 4);

    // Camera.
    const picture = exactly<string>()(await camera.getPicture({
        quality: 80, destinationType: camera.DestinationType.FILE_URI,
        sourceType: camera.PictureSourceType.PHOTOLIBRARY, targetWidth: 640, targetHeight: 480,
    }));
    await camera.cleanup();
    void picture;
    // @ts-expect-error quality is a number
    camera.getPicture({ quality: 'high' });

    // Badge and push.
    const shown = exactly<number>()(await badge.set(3));
    await badge.increase();
    const allowed = exactly<boolean>()(await badge.hasPermission());
    await badge.configure({ sound: false });
    void [shown, allowed, await badge.loadConfig()];
    const token = exactly<string | null>()(await push.getToken());
    const deviceToken = exactly<ArrayBuffer>()(await push.requestPermission());
    await push.subscribe('news');
    push.onMessage((message) => console.log(message.aps));
    push.onTokenRefresh(() => push.getToken());
    void [token, deviceToken];
    // @ts-expect-error a badge is a number
    badge.set('3');

    // Network, splash screen, background mode.
    const type = exactly<ConnectionType>()(await network.getConnectionInfo());
    const stop: () => void = network.onchange((t2) => network.isCellular(t2));
    stop();
    splashscreen.hide();
    await plugins.backgroundMode.enable();
    plugins.backgroundMode.on('activate', () => undefined);
    const active = exactly<boolean>()(plugins.backgroundMode.isActive());
    void [type, active];
    // @ts-expect-error only "activate" and "deactivate"
    plugins.backgroundMode.on('resume', () => undefined);

    // Local notifications.
    const notifications = plugins.notification.local;
    const mayShow = exactly<boolean>()(await notifications.schedule({
        id: 1, title: 'Tea', text: 'Ready', trigger: { in: 3, unit: 'minute' },
        actions: [{ id: 'reply', type: 'input', title: 'Reply' }],
    }));
    await notifications.schedule([{ id: 2, trigger: { every: { hour: 8, minute: 0 } } }]);
    notifications.on('click', (options, data) => console.log(options, data?.foreground));
    const ids = exactly<number[]>()(await notifications.getScheduledIds());
    const kind = exactly<'scheduled' | 'triggered' | 'unknown'>()(await notifications.getType(1));
    await notifications.cancel([1, 2]);
    void [mayShow, ids, kind];

    // In-app browser and file opener.
    const browser = inAppBrowser.open('https://example.org', '_blank', 'location=yes');
    browser.on('loadstop', (event) => console.log(event.url)).on('exit', () => undefined);
    const values = exactly<unknown[]>()(await browser.executeScript('document.title'));
    await browser.insertCSS('body { margin: 0 }');
    browser.close();
    void values;
    // @ts-expect-error no such event
    browser.on('message', () => undefined);
    await fileOpener.open('brvfile://localhost/persistent/a.pdf', 'application/pdf');
    await fileOpener.openWith('/tmp/a.pdf');

    // The default export and the classic global are the same library.
    const same: boolean = brivane === window.brivane && brivane.badge === badge;
    void same;
}

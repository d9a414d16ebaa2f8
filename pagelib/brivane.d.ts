// Type declarations of the page library (brivane.js, and its ES module build brivane.mjs).
// A classic-script page gets the global `brivane` (also `window.brivane`); a module imports the
// default export or the services by name. Every member here is checked against the library by
// the test suite (pagelib/check.mjs): a member added, removed or given other arguments in one
// and not the other fails it.

// ---- The bridge ----

/** What a service's failure callback receives: the service's own error value. */
export type BridgeError = any;
export type SuccessCallback<T> = ((result: T) => void) | null | undefined;
export type ErrorCallback = ((error: BridgeError) => void) | null | undefined;

/** The record the Device service ("Device", action "getDeviceInfo") answers with. */
export interface DeviceInfo {
    manufacturer: string;
    model: string;
    platform: string;
    version: string;
    uuid: string;
    brivane: string;
    isVirtual: boolean;
}

export interface Exec {
    (success: SuccessCallback<DeviceInfo>, fail: ErrorCallback, service: 'Device',
     action: 'getDeviceInfo', args?: []): void;
    <T = any>(success: SuccessCallback<T>, fail: ErrorCallback, service: string, action: string,
              args?: unknown[]): void;
}

/** The module `brivane.require('brivane/exec')`; the native* functions are the shell's. */
export interface ExecModule {
    exec: Exec;
    nativeFetchMessages(): string;
    nativeEvalAndFetch(fn: () => void): string;
    nativeCallback(callbackId: string, status: number, payload: unknown, keepCallback?: boolean,
                   debug?: unknown): string;
}

// ---- File ----

export interface FileEntry {
    isFile: boolean;
    isDirectory: boolean;
    name: string;
    /** Path inside its file system; a directory's ends with "/". */
    fullPath: string;
    filesystemName: string;
    nativeURL: string;
}
/** A `brvfile://localhost/<file system>/<path>` URL or an entry. */
export type EntryOrURL = FileEntry | string;
export interface FileSystem { name: string; root: FileEntry; }
export interface FileMetadata {
    name: string;
    fullPath: string;
    type: string | null;
    size: number;
    /** Milliseconds since 1970. */
    lastModifiedDate: number;
}
/** What a failed file call rejects with (1 not found ... 12 path exists). */
export interface FileError { code: number; }
export interface AppPaths {
    applicationDirectory: string;
    applicationStorageDirectory: string;
    dataDirectory: string;
    syncedDataDirectory: string;
    documentsDirectory: string;
    cacheDirectory: string;
    tempDirectory: string;
}
export interface GetOptions { create?: boolean; exclusive?: boolean; }

export interface FileService {
    readonly TEMPORARY: 0;
    readonly PERSISTENT: 1;
    /** brvfile://localhost/<fileSystem>/<path>, one slash between them whether path starts with one or not. */
    url(fileSystem: string, path?: string): string;
    entryURL(entry: EntryOrURL): string;
    requestFileSystem(type: number, size?: number): Promise<FileSystem>;
    requestAllFileSystems(): Promise<FileEntry[]>;
    requestAllPaths(): Promise<AppPaths>;
    resolve(url: string): Promise<FileEntry>;
    getFile(dir: EntryOrURL, path: string, options?: GetOptions): Promise<FileEntry>;
    getDirectory(dir: EntryOrURL, path: string, options?: GetOptions): Promise<FileEntry>;
    getParent(entry: EntryOrURL): Promise<FileEntry>;
    getMetadata(entry: EntryOrURL): Promise<FileMetadata>;
    setMetadata(entry: EntryOrURL, metadata: Record<string, unknown>): Promise<void>;
    remove(entry: EntryOrURL): Promise<void>;
    removeRecursively(entry: EntryOrURL): Promise<void>;
    copyTo(entry: EntryOrURL, dir: EntryOrURL, newName?: string): Promise<FileEntry>;
    moveTo(entry: EntryOrURL, dir: EntryOrURL, newName?: string): Promise<FileEntry>;
    readEntries(dir: EntryOrURL): Promise<FileEntry[]>;
    readAsText(entry: EntryOrURL, start?: number, end?: number): Promise<string>;
    readAsDataURL(entry: EntryOrURL, start?: number, end?: number): Promise<string>;
    readAsArrayBuffer(entry: EntryOrURL, start?: number, end?: number): Promise<ArrayBuffer>;
    readAsBinaryString(entry: EntryOrURL, start?: number, end?: number): Promise<string>;
    /** Resolves with the number of bytes written; the file ends after them. */
    write(entry: EntryOrURL, data: string | ArrayBuffer | ArrayBufferView, position?: number): Promise<number>;
    /** Resolves with the new length. */
    truncate(entry: EntryOrURL, length: number): Promise<number>;
    /** Free bytes, as text. */
    freeDiskSpace(): Promise<string>;
    /** A `blob:` URL of the whole file. */
    objectURL(entry: EntryOrURL): Promise<string>;
}

// ---- In-app browser ----

export type BrowserEventType = 'loadstart' | 'loadstop' | 'loaderror' | 'exit';
export interface BrowserEvent {
    type: BrowserEventType;
    url?: string;
    code?: number;
    message?: string;
}
export interface Browser {
    on(type: BrowserEventType, listener: (event: BrowserEvent) => void): Browser;
    off(type: BrowserEventType, listener: (event: BrowserEvent) => void): Browser;
    show(): void;
    hide(): void;
    close(): void;
    /** Resolves with an array holding the value of code in the browsed page. */
    executeScript(code: string): Promise<unknown[]>;
    injectScriptFile(url: string): Promise<void>;
    insertCSS(css: string): Promise<void>;
    insertCSSFile(url: string): Promise<void>;
}
export interface InAppBrowserService {
    /** target: "_self" (default), "_system" or any other name for a window of its own. */
    open(url: string, target?: string, options?: string): Browser;
}

// ---- File opener ----

/** What open/openWith reject with. */
export interface FileOpenerError { status: string; message: string; }
export interface FileOpenerService {
    open(fileUrlOrPath: string, contentType?: string): Promise<void>;
    openWith(fileUrlOrPath: string, contentType?: string): Promise<void>;
}

// ---- Network information, splash screen, background mode ----

export type ConnectionType = 'none' | 'wifi' | '2g' | '3g' | '4g' | 'cellular' | 'unknown';
export interface NetworkService {
    /** The last type the shell reported ("unknown" before the first). */
    type: ConnectionType;
    getConnectionInfo(): Promise<ConnectionType>;
    /** Calls fn on every change from now on; returns a function that stops it. */
    onchange(fn: (type: ConnectionType) => void): () => void;
    isCellular(type: ConnectionType | string): boolean;
}
export interface SplashScreenService {
    show(): void;
    hide(): void;
}
export type BackgroundModeEvent = 'activate' | 'deactivate';
export interface BackgroundModeService {
    enable(): Promise<void>;
    disable(): Promise<void>;
    isEnabled(): boolean;
    isActive(): boolean;
    on(event: BackgroundModeEvent, fn: (event: BackgroundModeEvent) => void): void;
    /** May be replaced by the page; the shell calls them. */
    onactivate: () => void;
    ondeactivate: () => void;
    /** Called by the shell. */
    fireEvent(event: BackgroundModeEvent | string): void;
}

// ---- Local notifications ----

export type TriggerUnit = 'second' | 'minute' | 'hour' | 'day' | 'week' | 'month' | 'quarter' | 'year';
export interface NotificationMatch {
    minute?: number; hour?: number; day?: number;
    /** Monday 1 ... Sunday 7. */
    weekday?: number;
    weekdayOrdinal?: number; week?: number; weekOfMonth?: number; month?: number;
    quarter?: number; year?: number;
}
export type NotificationTrigger =
    | { in: number; unit?: TriggerUnit }
    | { at: number | Date }
    | { every: number; unit?: TriggerUnit }
    | { every: 'minute' | 'hour' | 'day' | 'week' | 'month' | 'year'; at?: number | Date }
    | { every: NotificationMatch }
    | { type: 'location'; center: [number, number]; radius?: number; notifyOnEntry?: boolean;
        notifyOnExit?: boolean; single?: boolean };
export interface NotificationAction {
    id: string;
    title?: string;
    type?: 'button' | 'input';
    launch?: boolean;
    ui?: 'decline';
    needsAuth?: boolean;
    submitTitle?: string;
    emptyText?: string;
}
export interface NotificationOptions {
    id?: number;
    title?: string;
    text?: string;
    badge?: number;
    sound?: boolean | string;
    silent?: boolean;
    priority?: number;
    attachments?: string[];
    actionGroupId?: string;
    actions?: NotificationAction[] | string;
    trigger?: NotificationTrigger;
    /** Any other key comes back with the notification. */
    [key: string]: unknown;
}
export interface NotificationEventData {
    event: string;
    foreground: boolean;
    queued: number | boolean;
    notification: number;
    /** The text of an input action's reply. */
    text?: string;
}
export type NotificationListener =
    (options: NotificationOptions | NotificationEventData, data?: NotificationEventData) => void;
export type NotificationIds = number | number[];
export interface LocalNotificationService {
    /** `{id, action}` of the notification whose click started the page, or null. */
    launchDetails: { id: number; action: string } | null;
    core: { fireEvent(event: string, ...args: unknown[]): void };
    on(event: string, fn: NotificationListener, scope?: object): void;
    un(event: string, fn: NotificationListener): void;
    /** Resolves with whether notifications may be shown. */
    schedule(options: NotificationOptions | NotificationOptions[]): Promise<boolean>;
    update(options: NotificationOptions | NotificationOptions[]): Promise<boolean>;
    clear(ids: NotificationIds): Promise<void>;
    clearAll(): Promise<void>;
    cancel(ids: NotificationIds): Promise<void>;
    cancelAll(): Promise<void>;
    getType(id: number): Promise<'scheduled' | 'triggered' | 'unknown'>;
    getIds(): Promise<number[]>;
    getScheduledIds(): Promise<number[]>;
    getTriggeredIds(): Promise<number[]>;
    get(id: number): Promise<NotificationOptions | undefined>;
    getAll(ids?: NotificationIds): Promise<NotificationOptions[]>;
    getScheduled(): Promise<NotificationOptions[]>;
    getTriggered(): Promise<NotificationOptions[]>;
    hasPermission(): Promise<boolean>;
    requestPermission(): Promise<boolean>;
    addActions(groupId: string, actions: NotificationAction[]): Promise<void>;
}

export interface Plugins {
    backgroundMode: BackgroundModeService;
    notification: { local: LocalNotificationService };
}

// ---- File transfer ----

export interface ProgressEvent {
    lengthComputable: boolean;
    loaded: number;
    total: number;
}
export interface Transfer<T> extends PromiseLike<T> {
    id: string;
    promise: Promise<T>;
    /** At most one event per main-loop turn. */
    onprogress: ((event: ProgressEvent) => void) | null;
    then<A = T, B = never>(onfulfilled?: ((value: T) => A | PromiseLike<A>) | null,
                           onrejected?: ((error: FileTransferError) => B | PromiseLike<B>) | null): Promise<A | B>;
    catch<B = never>(onrejected?: ((error: FileTransferError) => B | PromiseLike<B>) | null): Promise<T | B>;
    /** The transfer then rejects with code 4. */
    abort(): void;
}
/** code: 1 file not found, 2 invalid URL, 3 connection error, 4 aborted, 5 not modified. */
export interface FileTransferError {
    code: 1 | 2 | 3 | 4 | 5;
    source: string;
    target: string;
    http_status: number | null;
    body: string | null;
    /** Why a connection failed (code 3), e.g. "SSL certificate problem: self-signed certificate". */
    exception?: string;
}
export interface UploadOptions {
    fileKey?: string;
    fileName?: string;
    mimeType?: string | null;
    /** Form fields; "__cookie" sets the Cookie header instead of the web view's cookies. */
    params?: Record<string, string>;
    headers?: Record<string, string | string[]>;
    httpMethod?: 'POST' | 'PUT' | string;
    chunkedMode?: boolean;
    trustAllHosts?: boolean;
}
export interface DownloadOptions {
    headers?: Record<string, string | string[]>;
    trustAllHosts?: boolean;
}
export interface UploadResult {
    response: string;
    headers: Record<string, string>;
    bytesSent: number;
    responseCode: number;
}
export interface FileTransferService {
    upload(source: EntryOrURL, server: string, options?: UploadOptions): Transfer<UploadResult>;
    download(source: string, target: EntryOrURL, options?: DownloadOptions): Transfer<FileEntry>;
}

// ---- Camera ----

export interface CameraOptions {
    quality?: number;
    destinationType?: number;
    sourceType?: number;
    targetWidth?: number;
    targetHeight?: number;
    encodingType?: number;
    mediaType?: number;
    allowEdit?: boolean;
    correctOrientation?: boolean;
    saveToPhotoAlbum?: boolean;
    popoverOptions?: object | null;
    cameraDirection?: number;
}
export interface CameraService {
    readonly DestinationType: { readonly DATA_URL: 0; readonly FILE_URI: 1; readonly NATIVE_URI: 2 };
    readonly PictureSourceType: { readonly PHOTOLIBRARY: 0; readonly CAMERA: 1; readonly SAVEDPHOTOALBUM: 2 };
    readonly EncodingType: { readonly JPEG: 0; readonly PNG: 1 };
    readonly MediaType: { readonly PICTURE: 0; readonly VIDEO: 1; readonly ALLMEDIA: 2 };
    readonly Direction: { readonly BACK: 0; readonly FRONT: 1 };
    /** Resolves with a brvfile: URL, Base64 text or an assets-library: URL; rejects with a message. */
    getPicture(options?: CameraOptions): Promise<string>;
    cleanup(): Promise<void>;
}

// ---- Badge and push messages ----

export interface BadgeService {
    /** Resolves with the number now shown (a fraction is dropped). */
    set(number: number): Promise<number>;
    get(): Promise<number>;
    clear(): Promise<number>;
    increase(by?: number): Promise<number>;
    decrease(by?: number): Promise<number>;
    hasPermission(): Promise<boolean>;
    requestPermission(): Promise<boolean>;
    configure(config: unknown): Promise<void>;
    loadConfig(): Promise<unknown>;
}
export interface PushMessage {
    aps?: Record<string, unknown>;
    [key: string]: unknown;
}
export interface PushService {
    /** Resolves with the device token (empty when there is none). */
    requestPermission(): Promise<ArrayBuffer>;
    getToken(): Promise<string | null>;
    subscribe(topic: string): Promise<void>;
    unsubscribe(topic: string): Promise<void>;
    setBadge(number: number): Promise<void>;
    getBadge(): Promise<number>;
    onMessage(listener: (message: PushMessage) => void, error?: ErrorCallback): void;
    onBackgroundMessage(listener: (message: PushMessage) => void, error?: ErrorCallback): void;
    onTokenRefresh(listener: () => void, error?: ErrorCallback): void;
}

// ---- The library object ----

export interface Brivane {
    require(name: 'brivane/exec'): ExecModule;
    require(name: string): unknown;
    exec: Exec;
    fireDocumentEvent(name: string, data?: Record<string, unknown> | null, synchronous?: boolean): void;
    file: FileService;
    inAppBrowser: InAppBrowserService;
    fileOpener: FileOpenerService;
    network: NetworkService;
    splashscreen: SplashScreenService;
    plugins: Plugins;
    fileTransfer: FileTransferService;
    camera: CameraService;
    badge: BadgeService;
    push: PushService;
}

declare const brivane: Brivane;
export default brivane;
export declare const require: Brivane['require'];
export declare const exec: Exec;
export declare const fireDocumentEvent: Brivane['fireDocumentEvent'];
export declare const file: FileService;
export declare const inAppBrowser: InAppBrowserService;
export declare const fileOpener: FileOpenerService;
export declare const network: NetworkService;
export declare const splashscreen: SplashScreenService;
export declare const plugins: Plugins;
export declare const fileTransfer: FileTransferService;
export declare const camera: CameraService;
export declare const badge: BadgeService;
export declare const push: PushService;

declare global {
    // The classic script's global (window.brivane).
    var brivane: Brivane;
}

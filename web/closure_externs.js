// Names the closure compiler must keep in the module's JavaScript because
// the page uses them from outside it: SDL's audio takes the page's own
// AudioContext (made at the start gesture, at the intro's rate) from
// Module['SDL2'].audioContext.
/** @externs */
var KorvaneSdl2 = {};
/** @type {AudioContext} */
KorvaneSdl2.audioContext;

// The in-memory file system's calls that the browser tests make
// (tests/web/web_test.js): the private folder's files, a temporary folder
// closed to writing, and a device that takes the headless driver's frames.
var KorvaneFs = {};
KorvaneFs.readdir = function (path) {};
KorvaneFs.chmod = function (path, mode) {};
KorvaneFs.makedev = function (major, minor) {};
KorvaneFs.mkdev = function (path, dev) {};
KorvaneFs.registerDevice = function (dev, ops) {};

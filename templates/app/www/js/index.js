// The start page: once the native side is ready, asks the Device service for its record and shows
// it. Edit away; `brivane run . --reload` reloads the page on every save.
var exec = brivane.require('brivane/exec').exec;

// Writes a line to the terminal brivane runs in, through the Console service.
function log(level, message) {
    exec(null, null, 'Console', 'logLevel', [level, message]);
}

document.addEventListener('deviceready', function () {
    var status = document.getElementById('status');
    exec(function (info) {
        status.textContent = 'Running on ' + info.platform + ' (' + info.model + ').';
        var table = document.getElementById('device');
        Object.keys(info).sort().forEach(function (key) {
            var row = table.insertRow();
            row.insertCell().textContent = key;
            row.insertCell().textContent = String(info[key]);
        });
        log('LOG', 'Device ready: ' + info.platform + ' ' + info.model);
    }, function (error) {
        status.textContent = 'Device error: ' + error;
        log('ERROR', 'Device error: ' + error);
    }, 'Device', 'getDeviceInfo', []);
});

// The example page: shows the device record and every document event the shell fires.
(function () {
    function logEvent(name) {
        var li = document.createElement('li');
        li.textContent = new Date().toLocaleTimeString() + '  ' + name;
        document.getElementById('events').appendChild(li);
    }
    ['deviceready', 'pause', 'resume', 'resign', 'active'].forEach(function (name) {
        document.addEventListener(name, function () { logEvent(name); });
    });
    document.addEventListener('deviceready', function () {
        document.getElementById('status').textContent = 'The native side is ready.';
        brivane.require('brivane/exec').exec(function (info) {
            var table = document.getElementById('device');
            Object.keys(info).sort().forEach(function (key) {
                var row = table.insertRow();
                row.insertCell().textContent = key;
                row.insertCell().textContent = String(info[key]);
            });
        }, function (error) {
            document.getElementById('status').textContent = 'Device error: ' + error;
        }, 'Device', 'getDeviceInfo', []);
    });
})();

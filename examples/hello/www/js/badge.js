// The badge on the application's icon, and a configuration object kept across launches.
document.addEventListener('deviceready', function () {
    var badge = brivane.badge;
    function show(n) { document.getElementById('number').textContent = n; }
    var config = {};
    function showConfig() { document.getElementById('config').textContent = JSON.stringify(config); }
    badge.requestPermission().then(function (granted) {
        document.getElementById('permission').textContent = granted ? 'Badges allowed.' : 'Badges not allowed.';
    });
    badge.loadConfig().then(function (kept) {
        config = kept || { clearOnOpen: false };
        showConfig();
        return config.clearOnOpen ? badge.clear() : badge.get();
    }).then(show);
    document.getElementById('increase').onclick = function () { badge.increase().then(show); };
    document.getElementById('decrease').onclick = function () { badge.decrease().then(show); };
    document.getElementById('clear').onclick = function () { badge.clear().then(show); };
    document.getElementById('toggle').onclick = function () {
        config.clearOnOpen = !config.clearOnOpen;
        badge.configure(config);
        showConfig();
    };
});

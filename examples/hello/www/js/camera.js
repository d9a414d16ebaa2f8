(function () {
    'use strict';
    var status = document.getElementById('status');
    var picture = document.getElementById('picture');
    function get(sourceType) {
        var camera = brivane.camera;
        status.textContent = 'Waiting for a picture…';
        camera.getPicture({
            sourceType: sourceType, targetWidth: 640, targetHeight: 480,
            correctOrientation: true, quality: 80
        }).then(function (url) {
            picture.src = url;
            status.textContent = url;
        }, function (message) {
            status.textContent = 'No picture: ' + message;
        });
    }
    document.addEventListener('deviceready', function () {
        status.textContent = 'Ready.';
        document.getElementById('pick').onclick = function () { get(brivane.camera.PictureSourceType.PHOTOLIBRARY); };
        document.getElementById('take').onclick = function () { get(brivane.camera.PictureSourceType.CAMERA); };
        document.getElementById('cleanup').onclick = function () {
            brivane.camera.cleanup().then(function () { status.textContent = 'Cleaned up.'; });
        };
    });
})();

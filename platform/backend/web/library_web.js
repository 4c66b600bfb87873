// The browser driver's side in JavaScript (WebDriver.cpp calls these): the
// canvas, the clock, the page's title and icon, and the page's own screens
// (web/shell.html gives the module korvaneCanvasSize, korvaneMessageBox and
// korvaneEnded).
// Each has its signature: a main module that loads side modules at run time
// may need any of them as a table entry.
mergeInto(LibraryManager.library, {
  // The time of the animation frame being drawn, in milliseconds: every call
  // during one frame sees the same time, and frames are a display refresh
  // apart, so a tick of 16 ms falls on every frame of a 60 Hz display
  // instead of being lost to the jitter of the moment the frame's code runs.
  korvane_frame_time__sig: 'd',
  korvane_frame_time: function () {
    var t = document.timeline && document.timeline.currentTime;
    return typeof t == 'number' ? t : performance.now();
  },

  // The canvas's size in device pixels, as the page measures it.
  korvane_canvas_width__sig: 'i',
  korvane_canvas_width: function () { return Module['korvaneCanvasSize']()[0]; },
  korvane_canvas_height__sig: 'i',
  korvane_canvas_height: function () { return Module['korvaneCanvasSize']()[1]; },

  // Puts RGBA pixels on the canvas, its backing store sized to them.
  // Shows a picture of RGBA pixels on the canvas, its backing store sized to
  // the output: the picture's `cols` x `rows` top-left pixels, each a
  // `scale` x `scale` square at (x, y), nearest neighbour, black around.
  korvane_show_picture__sig: 'viiiiiiiiii',
  korvane_show_picture: function (pixels, width, height, outputWidth, outputHeight, x, y, cols, rows, scale) {
    var canvas = Module['canvas'];
    var context = canvas.getContext('2d');
    if (canvas.width != outputWidth || canvas.height != outputHeight) {
      canvas.width = outputWidth;
      canvas.height = outputHeight;
    }
    var picture = Module['korvanePicture'];
    if (!picture || picture.width != width || picture.height != height) {
      picture = Module['korvanePicture'] = document.createElement('canvas');
      picture.width = width;
      picture.height = height;
    }
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    picture.getContext('2d').putImageData(new ImageData(bytes, width, height), 0, 0);
    context.imageSmoothingEnabled = false;
    context.fillStyle = '#000';
    context.fillRect(0, 0, outputWidth, outputHeight);
    context.drawImage(picture, 0, 0, cols, rows, x, y, cols * scale, rows * scale);
  },

  korvane_set_title__sig: 'vi',
  korvane_set_title: function (title) { document.title = UTF8ToString(title); },

  // The window's icon becomes the page's.
  korvane_set_icon__sig: 'vii',
  korvane_set_icon: function (argb, size) {
    var canvas = document.createElement('canvas');
    canvas.width = canvas.height = size;
    var context = canvas.getContext('2d');
    var image = context.createImageData(size, size);
    for (var i = 0; i < size * size; i++) {
      var p = HEAPU32[(argb >> 2) + i];
      image.data[i * 4] = (p >> 16) & 255;
      image.data[i * 4 + 1] = (p >> 8) & 255;
      image.data[i * 4 + 2] = p & 255;
      image.data[i * 4 + 3] = (p >>> 24) & 255;
    }
    context.putImageData(image, 0, 0);
    var link = document.querySelector('link[rel=icon]') || document.createElement('link');
    link.rel = 'icon';
    link.href = canvas.toDataURL();
    document.head.appendChild(link);
  },

  korvane_set_cursor__sig: 'vi',
  korvane_set_cursor: function (visible) { Module['canvas'].style.cursor = visible ? '' : 'none'; },

  korvane_message_box__sig: 'vii',
  korvane_message_box: function (caption, text) {
    Module['korvaneMessageBox'](UTF8ToString(caption), UTF8ToString(text));
  },

  korvane_ended__sig: 'v',
  korvane_ended: function () { Module['korvaneEnded'](); },
});

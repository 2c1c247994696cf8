// The modules' descriptors, for emscripten's linker (--js-library). The modules are built
// without emscripten's file system, whose JavaScript was most of each module's glue, and
// with it its streams, which gave the page every byte a call wrote. Here each write hands
// its bytes whole to the instance's `onWrite(descriptor, bytes)`, where it was given one,
// rather than cut into lines and decoded as text, as emscripten's print does: a fatal call's
// bytes, an unended last line among them, reach the page as written.
mergeInto(LibraryManager.library, {
  fd_write__sig: "iiiii",
  fd_write: function (fd, iov, iovcnt, pnum) {
    var num = 0;
    for (var i = 0; i < iovcnt; i++) {
      var ptr = HEAPU32[iov >> 2];
      var len = HEAPU32[(iov + 4) >> 2];
      iov += 8;
      if (Module["onWrite"]) Module["onWrite"](fd, HEAPU8.slice(ptr, ptr + len));
      num += len;
    }
    HEAPU32[pnum >> 2] = num;
    return 0;
  },
});

// A small PNG writer for fixtures: the tests need real files of a known look, and 16-bit
// ones that the engine cannot reproduce exactly.
import zlib from "node:zlib";

const CRC_TABLE = Array.from({length : 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++)
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes)
    c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([ Buffer.from(type, "latin1"), data ]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([ length, body, crc ]);
}

// pixel(x, y) gives [r, g, b, a]; with bitDepth 16 each sample is 0..65535.
export function encodePng(width, height, pixel, {bitDepth = 8} = {}) {
  const sampleBytes = bitDepth / 8;
  const rowBytes = 1 + width * 4 * sampleBytes;
  const raw = Buffer.alloc(rowBytes * height);
  for (let y = 0; y < height; y++) {
    let offset = y * rowBytes + 1; // filter type 0
    for (let x = 0; x < width; x++) {
      for (const sample of pixel(x, y)) {
        if (sampleBytes === 2)
          raw.writeUInt16BE(sample, offset);
        else
          raw[offset] = sample;
        offset += sampleBytes;
      }
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = bitDepth;
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([ 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a ]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Opaque colour bands, a fully transparent corner and a partly transparent stripe: an image the
// engine reproduces exactly.
export function samplePng(width = 24, height = 16) {
  return encodePng(width, height, (x, y) => {
    if (x < 4 && y < 4)
      return [ 0, 0, 0, 0 ];
    if (y === height - 1)
      return [ 200, 40, 90, 17 + x ];
    return x < width / 2 ? [ 213, 95, 57, 255 ] : [ 40, 60 + y * 8, 140, 255 ];
  });
}

// 0x1234 is not a multiple of 257, so no 8-bit rendering can match it.
export function deepPng() {
  return encodePng(4, 4, () => [0x1234, 0x8080, 0xffff, 0xffff], {bitDepth : 16});
}

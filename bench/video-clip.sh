# Sourced by the video benches: the source clips they time, 1080p-style test pattern with temporal
# noise and a tone, so that the decoder and the encoder have work in every frame.
# clip NAME SIZE SECONDS writes "$WORK/NAME.mp4".
clip() {
  ffmpeg -v error -y -f lavfi -i "testsrc2=s=$2:r=30:d=$3,noise=alls=20:allf=t" -f lavfi -i "sine=f=440:d=$3" \
    -c:v libx264 -preset veryfast -crf 12 -pix_fmt yuv420p -c:a aac -shortest "$WORK/$1.mp4"
}

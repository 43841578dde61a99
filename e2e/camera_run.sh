# Sourced by the camera sides of the end-to-end runs (camera.sh,
# alarm_camera.sh), after they started their programs.

# camera_serve WORK: tells the test the camera is ready (WORK/ready), waits
# until WORK/stop appears (at most ten minutes), then notes in WORK/camera.log
# how many producers still run once every client has gone (none should).
camera_serve() {
  touch "$1/ready"
  i=0
  while [ ! -e "$1/stop" ] && [ $i -lt 6000 ]; do i=$((i + 1)); sleep 0.1; done
  producers=$(for p in /proc/[0-9]*; do cat "$p/comm" 2>/dev/null; echo; done | grep -c Producer || true)
  echo "producers-left $producers" >>"$1/camera.log"
}

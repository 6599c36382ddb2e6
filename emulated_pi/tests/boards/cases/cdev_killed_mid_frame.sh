# shellcheck shell=dash
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
signal_mid_frame KILL sendbits-cdev 0 1 @random 10000@

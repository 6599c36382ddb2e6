# shellcheck shell=dash
# shellcheck source=emulated_pi/tests/boards/guest_steps.sh
. /usr/share/boards-suite/steps.sh
signal_mid_frame INT sendbits 0 1 @random 10000@

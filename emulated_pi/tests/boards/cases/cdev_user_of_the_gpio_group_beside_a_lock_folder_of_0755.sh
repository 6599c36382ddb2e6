# shellcheck shell=dash
# shellcheck disable=SC2016 # the inner shell expands these
mkdir -p /run && mkdir -m 0755 /run/lock && chgrp gpio /dev/gpiochip* && chmod 0660 /dev/gpiochip* && su pi -c '. /usr/share/boards-suite/steps.sh
one_processor
sendbits-cdev 0 1 @frame@ & stop_once_it_holds_its_lines $!
sendbits-cdev 0 1 1
s=$?
kill -CONT $!
wait
exit $s'
s=$?
chgrp root /dev/gpiochip*
chmod 0600 /dev/gpiochip*
rmdir /run/lock
exit $s

# shellcheck shell=dash
n=0
while [ $n -lt 30 ]
do n=$((n+1))
  sendbits 0 1 1 2>/dev/null & sendbits 1 0 1 2>/dev/null
  b=$?
  wait $!
  a=$?
  [ $a -eq 0 ] || [ $b -eq 0 ] || { echo "both refused in round $n"
  exit 1
}
done

// What it costs to start and reap a process at all: the floor under sendbits'
// own fixed cost.
int main()
{
    return 0;
}

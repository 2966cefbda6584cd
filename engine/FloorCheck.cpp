// Linked with one engine floor's objects whole and only the floors below it: the link
// fails when the floor calls upward. Never run.
int main()
{
    return 0;
}

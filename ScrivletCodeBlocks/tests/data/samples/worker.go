package main

import (
	"fmt"
	"sync"
)

type Job struct{ ID int }

func worker(jobs <-chan Job, wg *sync.WaitGroup) {
	defer wg.Done()
	for j := range jobs {
		fmt.Printf("job %d\n", j.ID)
	}
}

func main() {
	jobs := make(chan Job, 3)
	var wg sync.WaitGroup
	wg.Add(1)
	go worker(jobs, &wg)
	jobs <- Job{ID: 1}
	close(jobs)
	wg.Wait()
}
